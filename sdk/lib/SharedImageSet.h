// SharedImageSet.h - the host's image data object: a list of images (frames) with one focused
// image, a frame selection, a modality and the placement all its images share.
#pragma once

#include "sdk/lib/Data.h"
#include "sdk/lib/Selection.h"
#include "sdk/lib/SharedImage.h"

#include <memory>
#include <vector>

namespace Tervanix
{
	/// The set's matrix is the matrix of its images: matrixToWorld() is the focused image's, and
	/// setMatrixToWorld() places every image. The set's own copy serves while it holds no image.
	class SharedImageSet : public Data
	{
	public:
		/// Options of clone(), as bits.
		enum CloneOption : int
		{
			CloneImages = 0,		///< deep copies of every image
			CloneWithoutImages = 1,	///< name, matrix, modality, selection and components only
		};

		SharedImageSet();
		/// A set of one image (null gives an empty set).
		explicit SharedImageSet(std::shared_ptr<SharedImage> image);
		~SharedImageSet() override;

		int size() const { return static_cast<int>(m_images.size()); }
		bool empty() const { return m_images.empty(); }
		/// Image i, or the focused image for i = -1; null for an index outside the set.
		SharedImage* get(int i = -1) const { return getShared(i).get(); }
		std::shared_ptr<SharedImage> getShared(int i = -1) const;
		/// The CPU memory of image i (-1: the focused image); null when there is none.
		MemImage* mem(int i = -1) const;
		/// Appends an image, which keeps its own matrix; the first image takes the focus. Null is ignored.
		void add(std::shared_ptr<SharedImage> image);
		/// Removes image i; the focus stays on the same image, or moves to the first when it was removed.
		void remove(int i);
		const std::vector<std::shared_ptr<SharedImage>>& images() const { return m_images; }

		/// The focused frame, -1 for an empty set.
		int focus() const;
		/// Ignored for an index outside the set.
		void setFocus(int i);
		const Selection& selection() const { return m_selection; }
		/// Keeps the focus.
		void setSelection(const Selection& selection);

		/// A new set as the options say (CloneOption bits); data signals are not copied.
		std::unique_ptr<SharedImageSet> clone(int options = CloneImages) const;

		/// VOLUME when the focused image has more than one slice, else IMAGE.
		Kind kind() const override;
		Modality modality() const override { return m_modality; }
		void setModality(Modality modality) { m_modality = modality; }

		Eigen::Matrix4d matrixToWorld() const override;
		Eigen::Matrix4d matrixFromWorld() const override;
		void setMatrixToWorld(const Eigen::Matrix4d& m) override;
		/// The world box of the outer voxel corners of every image.
		Geometry::AlignedBox bounds() const override;

	private:
		SharedImageSet(const SharedImageSet& other, int options);

		std::vector<std::shared_ptr<SharedImage>> m_images;
		Selection m_selection;
		Modality m_modality = NA;
	};
}

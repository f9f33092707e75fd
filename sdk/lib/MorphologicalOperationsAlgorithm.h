// MorphologicalOperationsAlgorithm.h - binary morphology on the images of a set: dilation, erosion,
// opening and closing with a ball, and the curve skeleton.
#pragma once

#include "sdk/lib/Algorithm.h"

namespace Tervanix
{
	class SharedImageSet;

	class MorphologicalOperationsAlgorithm : public Algorithm
	{
	public:
		/// The operation (the value of the "mode" setting).
		enum Mode : int
		{
			Dilation = 0,
			Erosion = 1,
			Opening = 2,
			Closing = 3,
			Skeleton = 4,
		};

		/// In place: the set's images are changed and the output is empty. Otherwise the output is a
		/// new set. The input set stays the caller's.
		explicit MorphologicalOperationsAlgorithm(SharedImageSet& input, bool inPlace = false);
		~MorphologicalOperationsAlgorithm() override;

		void setMode(int mode) { m_mode = mode; }
		int mode() const { return m_mode; }
		/// The ball's radius in voxels (a disk for single-slice images); not used by Skeleton.
		void setOperationSize(int size) { m_size = size; }
		int operationSize() const { return m_size; }

		/// Every non-zero voxel (channel 0) is object. Dilation, erosion, opening and closing use a
		/// ball of all voxel offsets within the radius (Euclidean, in voxels) and are computed
		/// through exact distance transforms, so their cost does not grow with the radius; object
		/// voxels keep their value, added voxels get 1, removed voxels 0. Closing never removes an
		/// object voxel: the erosion treats the outside of the image as object. Skeleton thins the
		/// object to a one-voxel-thin curve skeleton that keeps its topology (3-D, or 2-D for a
		/// single slice; see Thinning::skeletonize) and gives an 8-bit 0/1 image of the same
		/// geometry and modality. Status 2 for an unknown mode, a negative size, an empty set or an
		/// image without CPU memory; status 1 when memory runs out.
		void compute() override;
		OwningDataList takeOutput() override;

		void configure(const Properties* properties) override;
		void configuration(Properties* properties) const override;

	private:
		SharedImageSet& m_input;
		bool m_inPlace;
		int m_mode = Dilation;
		int m_size = 1;
		OwningDataList m_output;
	};
}

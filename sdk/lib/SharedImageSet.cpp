// SharedImageSet.cpp - the host's image data object.
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/LU>

namespace Tervanix
{
	SharedImageSet::SharedImageSet()
		: Data("Image")
	{
	}

	// Delegating sets the name first; add() then gives a non-null image the focus.
	SharedImageSet::SharedImageSet(std::shared_ptr<SharedImage> image)
		: SharedImageSet()
	{
		add(std::move(image));
	}

	SharedImageSet::SharedImageSet(const SharedImageSet& other, int options)
		: Data(other)
		, m_selection(other.m_selection)
		, m_modality(other.m_modality)
	{
		// Data copied the set's own matrix; the images' placement is the set's placement.
		Data::setMatrixToWorld(other.matrixToWorld());
		// An empty copy gets a default Selection, so no selected index or focus refers to an image
		// it lacks.
		if (options & CloneWithoutImages)
		{
			m_selection = Selection();
			return;
		}
		m_images.reserve(other.m_images.size());
		// Each image is deep-copied through SharedImage::clone(), so the copies share no CPU
		// memory with the source and have no GPU copy.
		for (const auto& image : other.m_images)
			m_images.push_back(std::shared_ptr<SharedImage>(image->clone()));
	}

	SharedImageSet::~SharedImageSet() = default;

	std::shared_ptr<SharedImage> SharedImageSet::getShared(int i) const
	{
		// -1 resolves to focus(), which is -1 for an empty set, so that case falls through to
		// null.
		if (i == -1)
			i = focus();
		if (i < 0 || i >= size())
			return nullptr;
		return m_images[static_cast<std::size_t>(i)];
	}

	MemImage* SharedImageSet::mem(int i) const
	{
		SharedImage* image = get(i);
		return image ? image->mem() : nullptr;
	}

	void SharedImageSet::add(std::shared_ptr<SharedImage> image)
	{
		if (!image)
			return;
		m_images.push_back(std::move(image));
		// The focus is only repaired when it is out of range: the first add sets it to 0, and
		// later adds leave it alone.
		if (m_selection.focus() < 0 || m_selection.focus() >= size())
			m_selection.setFocus(0);
	}

	// Selected indices above i move down by one and i itself is dropped. For example, selection
	// {1, 3, 4} with i = 3 becomes {1, 3}.
	void SharedImageSet::remove(int i)
	{
		if (i < 0 || i >= size())
			return;
		m_images.erase(m_images.begin() + i);
		std::vector<int> kept;
		for (int s : m_selection.selectedIndices())
			if (s != i)
				kept.push_back(s > i ? s - 1 : s);
		// The focus is read before the selection is replaced and is then adjusted against the size
		// after the erase.
		const int f = m_selection.focus();
		m_selection.setSelectedIndices(std::move(kept));
		if (f == i || f >= size())
			m_selection.setFocus(empty() ? -1 : 0);
		else if (f > i)
			m_selection.setFocus(f - 1);
	}

	// A stored focus that is out of range, for example one carried in by setSelection(), is
	// reported as 0.
	int SharedImageSet::focus() const
	{
		if (empty())
			return -1;
		const int f = m_selection.focus();
		return f >= 0 && f < size() ? f : 0;
	}

	void SharedImageSet::setFocus(int i)
	{
		if (i >= 0 && i < size())
			m_selection.setFocus(i);
	}

	// Only the indices of the incoming selection are taken; its own focus is overwritten with the
	// current one.
	void SharedImageSet::setSelection(const Selection& selection)
	{
		const int f = m_selection.focus();
		m_selection = selection;
		m_selection.setFocus(f);
	}

	std::unique_ptr<SharedImageSet> SharedImageSet::clone(int options) const
	{
		return std::unique_ptr<SharedImageSet>(new SharedImageSet(*this, options));
	}

	Data::Kind SharedImageSet::kind() const
	{
		const SharedImage* image = get(-1);
		return image && image->descriptor().slices > 1 ? VOLUME : IMAGE;
	}

	Eigen::Matrix4d SharedImageSet::matrixToWorld() const
	{
		if (const SharedImage* image = get(-1))
			return image->matrixToWorld();
		return Data::matrixToWorld();
	}

	Eigen::Matrix4d SharedImageSet::matrixFromWorld() const
	{
		return matrixToWorld().inverse();
	}

	// Every image is placed first, then the set's own copy. The change signal fires at most once:
	// through Data::setMatrixToWorld() when the set's copy changes, explicitly when only images
	// moved, and not at all when nothing differs.
	void SharedImageSet::setMatrixToWorld(const Eigen::Matrix4d& m)
	{
		bool imagesChanged = false;
		for (const auto& image : m_images)
			if (image->matrixToWorld() != m)
			{
				image->setMatrixToWorld(m);
				imagesChanged = true;
			}
		if (Data::matrixToWorld() != m)
			Data::setMatrixToWorld(m);	// emits the change signal
		else if (imagesChanged)
			signalMatrixChanged.emitSignal(this);
	}

	// Each image counts with its own placement through descriptorWorld(), so images added with
	// differing matrices are all covered; an empty set gives a default box.
	Geometry::AlignedBox SharedImageSet::bounds() const
	{
		Geometry::AlignedBox box;
		for (const auto& image : m_images)
		{
			Eigen::Vector3d lo, hi;
			image->descriptorWorld().cornerBounds(lo, hi);
			box.addPoint(lo);
			box.addPoint(hi);
		}
		return box;
	}
}

// RadiusAt.cpp - the vessel radius at a point of a graph: the label's distance image sampled there.
#include "algorithms/RadiusAt.h"

#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

namespace Tervanix
{
	// Returns null unless the set's current image (index -1) holds float pixels, so callers can
	// skip distance-based work.
	const TypedImage<float>* RadiusAt::floatImage(const SharedImageSet* distance)
	{
		const SharedImage* image = distance ? distance->get(-1) : nullptr;
		if (!image || image->descriptor().pixelType != ImageDescriptor::Float)
			return nullptr;
		return image->typedMem<float>();
	}

	// Composes graph-to-world with world-to-pixel once, so each lookup needs only one affine
	// transform. The set must hold a current image.
	RadiusAt::RadiusAt(const Graph& graph, const SharedImageSet& distance, const TypedImage<float>& image)
		: m_graphToPixel(distance.get(-1)->worldToPixelMatrix() * graph.matrixToWorld())
		, m_image(image)
	{
	}

	double RadiusAt::operator()(const Eigen::Vector3d& position) const
	{
		const Eigen::Vector3d pixel = toPixel(position);
		// Interpolates linearly between voxels, and points outside the image take the nearest edge
		// value.
		return m_image.sample(pixel.x(), pixel.y(), pixel.z(), 0, MemImage::Linear, MemImage::ClampToEdge);
	}

	Eigen::Vector3d RadiusAt::toPixel(const Eigen::Vector3d& position) const
	{
		// Applies only the affine part: the upper 3x3 block plus the translation column.
		return m_graphToPixel.topLeftCorner<3, 3>() * position + m_graphToPixel.topRightCorner<3, 1>();
	}
}

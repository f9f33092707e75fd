// RadiusAt.h - the vessel radius at a point of a graph: the label's distance image sampled there.
#pragma once

#include "graph/Graph.h"

#include <Eigen/Core>

namespace Tervanix
{
	class SharedImageSet;
	template <typename T>
	class TypedImage;

	/// The distance value at a graph position, sampled linearly in the distance image (its own world
	/// frame); what the pruning, the end trimming and the face extension read as the local radius.
	class RadiusAt
	{
	public:
		/// The set's current image as float CPU memory, or null when it holds none.
		static const TypedImage<float>* floatImage(const SharedImageSet* distance);

		/// image: floatImage(&distance), not null.
		RadiusAt(const Graph& graph, const SharedImageSet& distance, const TypedImage<float>& image);

		double operator()(const Graph::NodeInfo& node) const { return (*this)(node.position); }
		double operator()(const Eigen::Vector3d& position) const;

		/// A graph position in the distance image's pixels.
		Eigen::Vector3d toPixel(const Eigen::Vector3d& position) const;
		const Eigen::Matrix4d& graphToPixel() const { return m_graphToPixel; }

	private:
		Eigen::Matrix4d m_graphToPixel;
		const TypedImage<float>& m_image;
	};
}

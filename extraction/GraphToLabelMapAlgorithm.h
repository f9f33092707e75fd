// GraphToLabelMapAlgorithm.h - rasterises a graph whose edges carry a "diameter" into an 8-bit label
// image, on the GPU with a compute shader or on the CPU with a thread pool; both give the same voxels.
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

#include <memory>
#include <optional>
#include <vector>

namespace Tervanix
{
	class SharedImage;
	class SharedImageSet;

	namespace GL
	{
		class ProgramCache;
		class ShaderStorageBuffer;
	}

	namespace detail
	{
		/// Caps the work groups of one compute dispatch below the driver's limit (0: no cap), so that
		/// tests reach the chunked dispatch with small graphs.
		void setWorkGroupsPerDispatchCap(int cap);
	}

	class GraphToLabelMapAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			Centerline = 0,	///< a capsule around every edge segment
			Vessel = 1,		///< a cylinder around every edge, built from short slabs along its axis
		};

		/// The graph stays the caller's and is only read. Without a target the grid is an isotropic
		/// one of "spacing" around the graph's bounding box.
		GraphToLabelMapAlgorithm(const Graph& graph, std::optional<ImageDescriptorWorld> target);
		~GraphToLabelMapAlgorithm() override;

		/// One graph and at most one volume image set (whose focused image gives the target grid),
		/// nothing else.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;
		OwningDataList takeOutput() override;

		/// The label set held until takeOutput(), or null.
		const SharedImageSet* output() const { return m_output.get(); }

		Parameter<double> m_spacing{"spacing", 1.0};
		Parameter<Mode> m_mode{"mode", Mode::Centerline};
		Parameter<bool> m_forceCPU{"forceCPU", false};

	private:
		/// The rasteriser inputs: nodes (graph coordinates, w the terminal flag), edges (node
		/// indices), scaled radii, the output grid, the edge count, the per-axis weights of squared
		/// voxel offsets, and the grid's smallest voxel edge in scaled units.
		void computeCPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
			const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing);
		void computeGPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
			const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing);

		/// Replaces the output with a set of this label image; status 0.
		void handOver(std::unique_ptr<TypedImage<unsigned char>> labels, const ImageDescriptorWorld& geometry);
		/// The same for an image that already has the grid's spacing and matrix.
		void handOver(std::shared_ptr<SharedImage> image);

		const Graph& m_graph;
		std::optional<ImageDescriptorWorld> m_target;
		/// The GPU path's program, rebuilt by every run, and its node, edge, radius and work buffers,
		/// created by the first run and refilled by later ones.
		std::unique_ptr<GL::ProgramCache> m_programCache;
		std::unique_ptr<GL::ShaderStorageBuffer> m_nodeBuffer;
		std::unique_ptr<GL::ShaderStorageBuffer> m_edgeBuffer;
		std::unique_ptr<GL::ShaderStorageBuffer> m_radiusBuffer;
		/// The GPU work list: (edge, first sample, first and end voxel test) per invocation.
		std::unique_ptr<GL::ShaderStorageBuffer> m_chunkBuffer;
		std::unique_ptr<SharedImageSet> m_output;
	};
}

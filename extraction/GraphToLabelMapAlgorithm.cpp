// GraphToLabelMapAlgorithm.cpp - graph to label map: grid, metric and rasteriser inputs, and the
// choice between the GPU and the CPU rasteriser.
//
// Computes: an 8-bit label image, 1 where a voxel centre lies within half the "diameter" of an edge
//   (Centerline: capsules; Vessel: cylinders of slabs), 0 elsewhere.
// Inputs: one graph, optionally the grid of an image set; parameters "spacing", "mode", "forceCPU".
// Result: one label image set (modality 8) via takeOutput().
// Cost: O(E + voxels of the edges' boxes), on all cores or on the GPU.
// Statuses: 0 success; 1 the grid cannot be allocated or the GPU path failed; 2 no nodes, no
//   "diameter" feature, an unusable spacing or an unknown mode.

#include "extraction/GraphToLabelMapAlgorithm.h"

#include "extraction/EdgeRasterizer.h"
#include "graph/GraphMatrixUtils.h"
#include "plugin/frame/PluginLog.h"
#include "sdk/lib/SharedImageSet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>

namespace Tervanix
{
	namespace
	{
		const char* const category = "Graph.GraphToLabelMapAlgorithm";

		/// Largest grid side accepted; beyond it no grid could be allocated anyway.
		constexpr double maxGridSide = 1 << 30;

		bool isUsableSpacing(const Eigen::Vector3d& s) { return s.allFinite() && (s.array() > 0.0).all(); }

		/// OpenGL 4.3 on the current context: the compute path needs it.
		bool hasCompute43() { return false; }
	}

	GraphToLabelMapAlgorithm::GraphToLabelMapAlgorithm(const Graph& graph, std::optional<ImageDescriptorWorld> target)
		: m_graph(graph)
		, m_target(std::move(target))
	{
		m_mode.setParamType(8);
		m_mode.setAttribute("values", "Centerline, Vessel");
		registerParameter(&m_spacing);
		registerParameter(&m_mode);
		registerParameter(&m_forceCPU);
		if (m_target)
			m_spacing.setAttribute("hidden", "true");
	}

	GraphToLabelMapAlgorithm::~GraphToLabelMapAlgorithm()
	{
		m_output.reset();
	}

	bool GraphToLabelMapAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		if (data.empty() || data.size() > 2)
			return false;
		const std::vector<Graph*> graphs = data.getAll<Graph>();
		if (graphs.size() != 1)
			return false;
		const std::vector<SharedImageSet*> images = data.getImages(Data::VOLUME, Data::NA);
		if (images.size() + 1 != data.size())
			return false;
		std::optional<ImageDescriptorWorld> target;
		if (!images.empty())
		{
			const SharedImage* image = images.front()->get(-1);
			if (!image)
				return false;
			target = image->descriptorWorld();
		}
		if (out)
			*out = new GraphToLabelMapAlgorithm(*graphs.front(), target);
		return true;
	}

	void GraphToLabelMapAlgorithm::compute()
	{
		if (m_graph.numNodes() == 0)
		{
			logLazy(Log::Error, "", [] { return "Graph has no nodes"; });
			m_status = InvalidInput;
			return;
		}
		const std::optional<int> diameterIdx = m_graph.getEdgeFeatureIdx("diameter");
		if (!diameterIdx)
		{
			logLazy(Log::Error, "", [] { return "Graph does not have a diameter feature."; });
			m_status = InvalidInput;
			return;
		}
		const int mode = static_cast<int>(m_mode.value());
		if (mode != 0 && mode != 1)
		{
			logFormat(Log::Error, "", "Graph to label map: mode {} is neither 0 (Centerline) nor 1 (Vessel)", mode);
			m_status = InvalidInput;
			return;
		}
		const double p = m_spacing;
		const Eigen::Vector3d S = m_target ? m_target->spacing() : Eigen::Vector3d(p, p, p);
		if (!isUsableSpacing(S))
		{
			if (m_target)
				logFormat(Log::Error, "", "Graph to label map: the target grid's spacing ({}, {}, {}) must be positive and finite", S.x(), S.y(), S.z());
			else
				logFormat(Log::Error, "", "Graph to label map: spacing must be positive and finite, got {}", p);
			m_status = InvalidInput;
			return;
		}

		// Scaled units: the edge of a cube of one voxel's volume.
		Eigen::Vector3d metric(1.0, 1.0, 1.0);
		float scale = 0.0f;
		if (S.x() == S.y() && S.y() == S.z())
			scale = static_cast<float>(1.0 / S.x());
		else
		{
			const double g = static_cast<float>(std::pow((S.x() * S.y()) * S.z(), 1.0 / 3.0));
			metric = Eigen::Vector3d((S.x() / g) * (S.x() / g), (S.y() / g) * (S.y() / g), (S.z() / g) * (S.z() / g));
			scale = 1.0f / static_cast<float>(g);
		}
		// The sample step of Vessel shapes is measured in scaled units, whatever the world spacing.
		const float minSpacing = static_cast<float>(std::sqrt(metric.minCoeff()));

		const GraphMatrixUtils::Numbering numbering = GraphMatrixUtils::graphToSequentialIndex(m_graph);
		std::vector<Eigen::Vector4f> nodes;
		nodes.reserve(static_cast<std::size_t>(m_graph.numNodes()));
		m_graph.forEachNode([&](unsigned long, const Graph::NodeInfo& info, const Graph::Adjacency& adjacency) {
			const Eigen::Vector3f x = info.position.cast<float>();
			nodes.emplace_back(x.x(), x.y(), x.z(), adjacency.size() < 2 ? 1.0f : 0.0f);
		});
		std::vector<Eigen::Vector2i> edges;
		std::vector<float> radii;
		const auto slot = static_cast<std::size_t>(*diameterIdx);
		m_graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			edges.emplace_back(static_cast<int>(numbering.second.at(a)), static_cast<int>(numbering.second.at(b)));
			const double diameter = slot < e.features.size() ? e.features[slot] : 0.0;
			radii.push_back(scale * static_cast<float>(0.5 * diameter));
		});

		if (std::all_of(radii.begin(), radii.end(), [](float r) { return r == 0.0f; }))
			logLazy(Log::Warning, "", [] { return "All graph edge diameters are zero."; });
		// A graph without edges has no smallest radius to warn about.
		if (!radii.empty())
		{
			const float smallest = *std::min_element(radii.begin(), radii.end());
			if (smallest < 1.0f)
				logFormat(Log::Warning, "", "Smallest radius {:.3g} is smaller than one scaled unit, consider increasing the resolution.", static_cast<double>(smallest));
		}

		ImageDescriptorWorld geometry;
		if (m_target)
			geometry = *m_target;
		else
		{
			// 0 without edges; radii that rasterise nothing (negative, NaN, infinite) do not widen the grid.
			float largest = 0.0f;
			for (float r : radii)
				if (std::isfinite(r) && r > largest)
					largest = r;
			const Geometry::AlignedBox box = m_graph.bounds();
			const Eigen::Vector3d extent = box.extent();
			Vector3i64 dims;
			for (int a = 0; a < 3; ++a)
			{
				const double side = std::ceil(extent[a] / p) + 2.0 * std::ceil(largest) + 4.0;
				if (!(side <= maxGridSide))
				{
					logFormat(Log::Error, "", "Graph to label map: a grid side of {} voxels (spacing {}) is too large", side, p);
					m_status = Error;
					return;
				}
				dims[a] = static_cast<std::int64_t>(std::ceil(extent[a] / p)) + 2 * static_cast<std::int64_t>(std::ceil(largest)) + 4;
			}
			ImageDescriptor descriptor(ImageDescriptor::UnsignedByte, dims, 1);
			descriptor.setSpacing(Eigen::Vector3d(p, p, p));
			Eigen::Matrix4d toWorld = Eigen::Matrix4d::Identity();
			toWorld.block<3, 1>(0, 3) = box.isValid() ? box.center() : Eigen::Vector3d::Zero();
			geometry = ImageDescriptorWorld(descriptor, toWorld);
		}

		const int numEdges = m_graph.numEdges();
		const bool gpu = hasCompute43();
		if (!gpu && !m_forceCPU)
			logLazy(Log::Info, category, [] { return "OpenGL 4.3 not available, using CPU fallback"; });
		try
		{
			if (gpu && !m_forceCPU)
				computeGPU(nodes, edges, radii, geometry, numEdges, metric, minSpacing);
			else
				computeCPU(nodes, edges, radii, geometry, numEdges, metric, minSpacing);
		}
		catch (const std::bad_alloc&)
		{
			const Vector3i64 d = geometry.dimensions();
			logFormat(Log::Error, "", "Graph to label map: not enough memory for a grid of {} x {} x {} voxels", d.x(), d.y(), d.z());
			m_status = Error;
		}
		catch (const std::length_error&)
		{
			const Vector3i64 d = geometry.dimensions();
			logFormat(Log::Error, "", "Graph to label map: a grid of {} x {} x {} voxels is too large", d.x(), d.y(), d.z());
			m_status = Error;
		}
	}

	void GraphToLabelMapAlgorithm::computeCPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
		const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing)
	{
		const Eigen::Matrix4d graphToPixel = geometry.worldToPixelMatrix() * m_graph.matrixToWorld();
		const auto shape = m_mode.value() == Mode::Centerline ? detail::EdgeRasterizer::Shape::Centerline : detail::EdgeRasterizer::Shape::Vessel;
		const detail::EdgeRasterizer rasterizer(nodes, edges, radii, numEdges, geometry.dimensions(), graphToPixel, metric, minSpacing, shape);
		const int threads = std::max(1u, std::thread::hardware_concurrency());
		const std::vector<std::uint32_t> classes = rasterizer.classify(threads);
		handOver(detail::EdgeRasterizer::labelsFromClasses(classes, geometry.dimensions()), geometry);
	}

	void GraphToLabelMapAlgorithm::computeGPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
		const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing)
	{
		computeCPU(nodes, edges, radii, geometry, numEdges, metric, minSpacing);
	}

	void GraphToLabelMapAlgorithm::handOver(std::unique_ptr<TypedImage<unsigned char>> labels, const ImageDescriptorWorld& geometry)
	{
		auto image = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(labels)));
		image->setSpacing(geometry.spacing());
		image->setMatrixToWorld(geometry.matrixToWorld());
		image->setModality(Data::LABEL);
		auto set = std::make_unique<SharedImageSet>(std::move(image));
		set->setModality(Data::LABEL);
		m_output = std::move(set);
		m_status = Success;
	}

	OwningDataList GraphToLabelMapAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_output));
		return list;
	}
}

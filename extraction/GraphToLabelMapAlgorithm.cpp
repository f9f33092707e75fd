// GraphToLabelMapAlgorithm.cpp - graph to label map: grid, metric and rasteriser inputs, and the
// choice between the GPU and the CPU rasteriser.
//
// Computes: an 8-bit label image, 1 where a voxel centre lies within half the "diameter" of an edge
//   (Centerline: capsules; Vessel: cylinders of slabs), 0 elsewhere.
// Inputs: one graph, optionally the grid of an image set; parameters "spacing", "mode", "forceCPU".
// Result: one label image set (modality 8) via takeOutput().
// Cost: O(E + voxels of the edges' boxes), on all cores or on the GPU.
// Statuses: 0 success; 1 the grid cannot be allocated or the GPU path failed; 2 no nodes, no
//   "diameter" feature, a node position that is not finite, an unusable spacing or an unknown mode.

#include "extraction/GraphToLabelMapAlgorithm.h"

#include "extraction/EdgeRasterizer.h"
#include "graph/GraphUtils.h"
#include "graph/NodeNumbering.h"
#include "frame/PluginLog.h"
#include "imagemath/ImageMath.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/core/ThreadPool.h"
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"
#include "sdk/gl/wrap/ProgramCache.h"
#include "sdk/gl/wrap/ShaderStorageBuffer.h"
#include "sdk/gl/wrap/Texture.h"
#include "sdk/gl/wrap/VersionInfo.h"
#include "sdk/lib/SharedImageSet.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

namespace Tervanix
{
	namespace
	{
		const char* const category = "Graph.GraphToLabelMapAlgorithm";

		/// Largest grid side accepted; beyond it no grid could be allocated anyway.
		constexpr double maxGridSide = 1 << 30;

		bool isUsableSpacing(const Eigen::Vector3d& s) { return s.allFinite() && (s.array() > 0.0).all(); }

		/// The rasteriser works in 32-bit floats of scaled units (1 / spacing) and the label map
		/// stores its spacing as a float: both must be normal numbers, or the grid collapses to
		/// zero-sized shapes or is written with an infinite spacing.
		bool isRepresentableSpacing(const Eigen::Vector3d& s)
		{
			for (int a = 0; a < 3; ++a)
				if (!std::isnormal(static_cast<float>(s[a])) || !std::isnormal(static_cast<float>(1.0 / s[a])))
					return false;
			return true;
		}

		/// OpenGL 4.3 on the current context: the compute path needs it.
		bool hasCompute43() { return GL::versionInfo() >= Utils::Version{4, 3}; }

		/// Chunks per work group of the compute shader (its local size), and voxel tests per chunk.
		constexpr int chunksPerGroup = 32;
		constexpr std::int64_t chunkItems = 8192;

		std::atomic<int> s_workGroupsPerDispatchCap{0};

		/// Fills a storage buffer with an array, tightly packed, and binds it to its binding.
		template <typename T>
		void upload(GL::ShaderStorageBuffer& buffer, const std::vector<T>& values, unsigned binding)
		{
			const long bytes = static_cast<long>(values.size() * sizeof(T));
			buffer.bind();
			buffer.allocateBuffer(bytes);
			if (bytes > 0)
				buffer.glBufferSubDataImpl(GL_SHADER_STORAGE_BUFFER, 0, bytes, values.data());
			buffer.bindBase(binding);
		}
	}

	void detail::setWorkGroupsPerDispatchCap(int cap)
	{
		s_workGroupsPerDispatchCap = cap;
	}

	GraphToLabelMapAlgorithm::GraphToLabelMapAlgorithm(const Graph& graph, std::optional<ImageDescriptorWorld> target)
		: m_graph(graph)
		, m_target(std::move(target))
	{
		m_mode.setParamType(ParamTypeHint::Enumeration);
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
		m_nodeBuffer.reset();
		m_edgeBuffer.reset();
		m_radiusBuffer.reset();
		m_chunkBuffer.reset();
		m_programCache.reset();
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
		if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
		{
			logFormat(Log::Error, "", "Graph to label map needs finite node positions, but {}; the graph is unchanged.", *bad);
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
		if (!isRepresentableSpacing(S))
		{
			logFormat(Log::Error, "", "Graph to label map: a spacing of ({}, {}, {}) cannot be represented; the grid keeps spacings and voxel coordinates as 32-bit floats, which allow spacings from {:.2g} to {:.2g}",
				S.x(), S.y(), S.z(), static_cast<double>(std::numeric_limits<float>::min()), 1.0 / static_cast<double>(std::numeric_limits<float>::min()));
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

		const NodeNumbering numbering(m_graph);
		std::vector<Eigen::Vector4f> nodes;
		nodes.reserve(static_cast<std::size_t>(m_graph.numNodes()));
		m_graph.forEachNode([&](unsigned long, const Graph::NodeInfo& info, const Graph::Adjacency& adjacency) {
			const Eigen::Vector3f x = info.position.cast<float>();
			nodes.emplace_back(x.x(), x.y(), x.z(), adjacency.size() < 2 ? 1.0f : 0.0f);
		});
		std::vector<Eigen::Vector2i> edges;
		std::vector<float> radii;
		const auto slot = static_cast<std::size_t>(*diameterIdx);
		bool allZero = true;
		m_graph.forEachEdge([&](const Graph::EdgeInfo& e, unsigned long a, unsigned long b) {
			edges.emplace_back(static_cast<int>(numbering.index(a)), static_cast<int>(numbering.index(b)));
			const double diameter = slot < e.features.size() ? e.features[slot] : 0.0;
			allZero = allZero && diameter == 0.0;
			radii.push_back(scale * static_cast<float>(0.5 * diameter));
		});

		// Told from the diameters themselves: scaled radii may round to zero at a coarse spacing.
		if (allZero)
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
		{
			// The label image; the GPU path also holds the class texture and its read-back.
			const Vector3i64 d = geometry.dimensions();
			const double bytes = static_cast<double>(d.x()) * static_cast<double>(d.y()) * static_cast<double>(d.z()) * (gpu && !m_forceCPU ? 9.0 : 1.0);
			const double available = SystemMemory::physicalBytes();
			if (available > 0.0 && bytes > available)
			{
				logFormat(Log::Error, "", "Graph to label map: a grid of {} x {} x {} voxels needs {:.3g} GB, more than the machine's {:.3g} GB", d.x(), d.y(), d.z(), bytes / 1e9, available / 1e9);
				m_status = Error;
				return;
			}
		}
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
		catch (const std::system_error& e)
		{
			// No worker could be started: a thread limit, or no room for a stack.
			logFormat(Log::Error, "", "Graph to label map: the {} rasteriser could start no thread: {}", gpu && !m_forceCPU ? "GPU" : "CPU", e.what());
			m_status = Error;
		}
		catch (const std::exception& e)
		{
			// A shader that does not build, a dispatch the driver refuses, a GL error: a failure,
			// never an empty label with success.
			logFormat(Log::Error, "", "Graph to label map: the {} rasteriser failed: {}", gpu && !m_forceCPU ? "GPU" : "CPU", e.what());
			m_status = Error;
		}
	}

	void GraphToLabelMapAlgorithm::computeCPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
		const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing)
	{
		const Eigen::Matrix4d graphToPixel = geometry.worldToPixelMatrix() * m_graph.matrixToWorld();
		const auto shape = m_mode.value() == Mode::Centerline ? detail::EdgeRasterizer::Shape::Centerline : detail::EdgeRasterizer::Shape::Vessel;
		const detail::EdgeRasterizer rasterizer(nodes, edges, radii, numEdges, geometry.dimensions(), graphToPixel, metric, minSpacing, shape);
		const int threads = Threading::hardwareThreads();
		handOver(rasterizer.rasterize(threads), geometry);
	}

	void GraphToLabelMapAlgorithm::computeGPU(const std::vector<Eigen::Vector4f>& nodes, const std::vector<Eigen::Vector2i>& edges, const std::vector<float>& radii,
		const ImageDescriptorWorld& geometry, int numEdges, const Eigen::Vector3d& metric, float minSpacing)
	{
		const Vector3i64 dims64 = geometry.dimensions();
		if ((dims64.array() > std::int64_t(std::numeric_limits<int>::max())).any())
			throw GL::Error("the grid does not fit a texture");
		const Eigen::Vector3i dims = dims64.cast<int>();
		const bool vessel = m_mode.value() != Mode::Centerline;

		// The work of every edge (its samples times its box) in chunks of at most chunkItems voxel
		// tests: GPU drivers end long-running invocations (llvmpipe stops every invocation's loops
		// after 65535 iterations in all), so no invocation may test more.
		const Eigen::Matrix4d graphToPixel = geometry.worldToPixelMatrix() * m_graph.matrixToWorld();
		const detail::EdgeRasterizer rasterizer(nodes, edges, radii, numEdges, dims64, graphToPixel, metric, minSpacing,
			vessel ? detail::EdgeRasterizer::Shape::Vessel : detail::EdgeRasterizer::Shape::Centerline);
		std::vector<Eigen::Vector4i> chunks;
		for (const detail::EdgeRasterRecord& rec : rasterizer.records())
		{
			int first = 0;
			int last = -1;
			if (!rasterizer.samplesInGrid(rec, first, last))
				continue;
			// A box of ceil(c + half) - floor(c - half) + 1 = 2 half + 2 voxels per axis at most.
			const Eigen::Vector3d extent(2.0 * rec.half[0] + 2.0, 2.0 * rec.half[1] + 2.0, 2.0 * rec.half[2] + 2.0);
			if (!(extent.prod() < static_cast<double>(std::numeric_limits<int>::max())))
				throw GL::Error(fmt::format("edge {} needs sample boxes of more voxels than the GPU rasteriser can index", rec.edge));
			const std::int64_t box = static_cast<std::int64_t>(extent.prod());
			if (box <= chunkItems)
			{
				const int perChunk = static_cast<int>(chunkItems / box);
				for (std::int64_t k = first; k <= last; k += perChunk)
					chunks.emplace_back(rec.edge, static_cast<int>(k), 0, static_cast<int>(std::min<std::int64_t>(perChunk, last - k + 1) * box));
			}
			else
				for (std::int64_t k = first; k <= last; ++k)
					for (std::int64_t i = 0; i < box; i += chunkItems)
						chunks.emplace_back(rec.edge, static_cast<int>(k), static_cast<int>(i), static_cast<int>(std::min<std::int64_t>(i + chunkItems, box)));
			if (chunks.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
				throw GL::Error("the graph needs more GPU work items than can be counted");
		}
		const int numChunks = static_cast<int>(chunks.size());

		m_programCache = std::make_unique<GL::ProgramCache>(GL::Program::createCompute("TervanixGraph/GraphToLabelVessel.comp", vessel ? "#define CYLINDER_MODE;" : "", 1), 10);
		for (auto* buffer : {&m_nodeBuffer, &m_edgeBuffer, &m_radiusBuffer, &m_chunkBuffer})
			if (!*buffer)
				*buffer = std::make_unique<GL::ShaderStorageBuffer>(GL_STATIC_DRAW);

		// Always a 3-D texture, so that one image type serves grids of one slice too.
		SharedImage classes(std::make_shared<GlImage>(std::make_unique<GL::Texture>(GL_TEXTURE_3D, dims, GL_R32UI)));
		classes.setSpacing(geometry.spacing());
		classes.setMatrixToWorld(geometry.matrixToWorld());
		classes.gl()->texture().clear<int>(Eigen::Vector4i::Constant(65535));

		upload(*m_nodeBuffer, nodes, 0);
		upload(*m_edgeBuffer, edges, 1);
		upload(*m_radiusBuffer, radii, 2);
		upload(*m_chunkBuffer, chunks, 3);

		GL::Program* program = m_programCache->getProgram("");
		{
			program->enable();
			// Taken out of use however the block is left, so that a failure leaves no program bound.
			const struct Disable
			{
				const GL::Program* program;
				~Disable() { program->disable(); }
			} disable{program};
			program->bindImage("u_outputTexture", classes.gl()->texture(), GL_WRITE_ONLY);
			program->setArgument("u_graphToPixelMatrix", graphToPixel);
			program->setArgument("u_outputDims", dims);
			program->setArgument("u_numEdges", numEdges);
			program->setArgument("u_metric", Eigen::Vector3f(metric.cast<float>()));
			if (vessel)
				program->setArgument("u_minSpacing", minSpacing);
			program->setArgument("u_numChunks", numChunks);

			// Drivers run at most a limited number of work groups per dispatch (65535 at least): the
			// chunks go in several dispatches, each told where it starts.
			GLint limit = 65535;
			glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &limit);
			if (const int cap = s_workGroupsPerDispatchCap.load(); cap > 0)
				limit = std::min(limit, cap);
			limit = std::max(limit, 1);
			const std::int64_t groups = (static_cast<std::int64_t>(numChunks) + chunksPerGroup - 1) / chunksPerGroup;
			for (std::int64_t group = 0; group < groups; group += limit)
			{
				const std::int64_t count = std::min<std::int64_t>(limit, groups - group);
				program->setArgument("u_chunkOffset", static_cast<int>(group * chunksPerGroup));
				program->dispatchCompute(static_cast<int>(count));
			}
			// The expression below fetches the texels the shader stored.
			GL::memoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
		}
		GL::checkError("rasterising graph edges");

		// Classes to labels where they are, on the GPU: 1 inside an edge (class 0), else 0.
		auto labels = std::make_shared<SharedImage>(std::make_shared<GlImage>(std::make_unique<GL::Texture>(GL_TEXTURE_3D, dims, GL_R8)));
		labels->setSpacing(geometry.spacing());
		labels->setMatrixToWorld(geometry.matrixToWorld());
		{
			using namespace ImageMath;
			const Eigen::Vector4f border = Eigen::Vector4f::Zero();
			Array<SharedImage, unsigned char, false> target(*labels, false, Nearest, ClampToEdge, border);
			const Array<SharedImage, unsigned int, false> classLeaf(classes, false, Nearest, ClampToEdge, border);
			target = internal::DeviceStrategyWrapperTpl(equal(classLeaf, Scalar<double>(0.0)).select(1.0, 0.0), DeviceStrategy::Gpu);
		}
		GL::checkError("turning edge classes into labels");
		handOver(std::move(labels));
	}

	void GraphToLabelMapAlgorithm::handOver(std::unique_ptr<TypedImage<unsigned char>> labels, const ImageDescriptorWorld& geometry)
	{
		auto image = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(labels)));
		image->setSpacing(geometry.spacing());
		image->setMatrixToWorld(geometry.matrixToWorld());
		handOver(std::move(image));
	}

	void GraphToLabelMapAlgorithm::handOver(std::shared_ptr<SharedImage> image)
	{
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

// GlGraphToLabelMapTest.cpp - the compute-shader rasteriser on a real context: voxel for voxel the
// CPU rasteriser's labels over the table of shapes and grids, dispatches of many work groups, and
// reruns.
#include "extraction/GraphToLabelMapAlgorithm.h"

#include "RasterCases.h"
#include "support/GlTestContext.h"

#include "sdk/core/Log.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/VersionInfo.h"
#include "sdk/lib/Resource.h"
#include "sdk/lib/SharedImageSet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Tervanix;
using namespace Tervanix::RasterCases;
using Mode = GraphToLabelMapAlgorithm::Mode;

namespace
{
	const std::string shaderPath = "TervanixGraph/GraphToLabelVessel.comp";

	/// Serves one text under the shader's path while it lives, as the plug-in's repository does.
	class ShaderRepository : public Resource::Repository
	{
	public:
		explicit ShaderRepository(std::string text)
			: Resource::Repository("test shader")
			, m_text(std::move(text))
		{
			Resource::addRepository(this);
		}

	protected:
		std::optional<std::string> load(const std::string& path) const override
		{
			if (path != shaderPath)
				return std::nullopt;
			return m_text;
		}

	private:
		std::string m_text;
	};

	/// The shader as the source tree holds it; the plug-in embeds the same file.
	std::string shaderSource()
	{
		std::ifstream in(std::string(TVX_SOURCE_DIR) + "/" + shaderPath);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	const ShaderRepository& sourceShader()
	{
		static const ShaderRepository repository(shaderSource());
		return repository;
	}

	/// Number of voxels whose labels differ; -1 when the layouts differ.
	std::int64_t differences(const SharedImage& a, const SharedImage& b)
	{
		if (a.descriptor().dimensions() != b.descriptor().dimensions())
			return -1;
		const auto* x = a.typedMem<unsigned char>();
		const auto* y = b.typedMem<unsigned char>();
		if (!x || !y)
			return -1;
		std::int64_t count = 0;
		for (std::int64_t i = 0; i < x->numElements(); ++i)
			count += x->pointer()[i] != y->pointer()[i];
		return count;
	}

	std::int64_t labelled(const SharedImage& image)
	{
		const auto* x = image.typedMem<unsigned char>();
		std::int64_t count = 0;
		for (std::int64_t i = 0; i < x->numElements(); ++i)
			count += x->pointer()[i];
		return count;
	}

	/// The GPU path, checking that it ran (no fallback line).
	std::shared_ptr<SharedImage> onGpu(const Graph& graph, const std::optional<ImageDescriptorWorld>& target, Mode mode)
	{
		sourceShader();
		Log::Capture log;
		auto image = rasterise(graph, target, mode, false);
		// The labels are made from the classes on the GPU, into an 8-bit texture: nothing is read back.
		EXPECT_TRUE(image && image->hasGl() && !image->hasMem()) << "labels made on the CPU";
		if (image && image->hasGl())
		{
			EXPECT_EQ(image->gl()->texture().internalFormat(), static_cast<unsigned>(GL_R8));
		}
		EXPECT_EQ(log.count("OpenGL 4.3 not available"), 0);
		EXPECT_EQ(log.count("GPU rasteriser failed"), 0) << (log.messages().empty() ? "" : log.messages().back().text);
		return image;
	}
}

TEST(GlGraphToLabelMap, GpuEqualsCpuOnEveryShapeAndGrid)
{
	TVX_REQUIRE_GL();
	ASSERT_TRUE(GL::versionInfo().atLeast(4, 3));
	for (const Grid& grid : grids())
		for (const Shape& shape : shapes())
			for (Mode mode : {Mode::Centerline, Mode::Vessel})
			{
				SCOPED_TRACE(grid.name + " / " + shape.name + (mode == Mode::Vessel ? " / Vessel" : " / Centerline"));
				const auto graph = graphOf(shape);
				// A graph placed by its own matrix too, on the rotated grid.
				if (grid.name == "rotated")
				{
					Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
					m.block<3, 1>(0, 3) = Eigen::Vector3d(0.37, -0.21, 0.13);
					graph->setMatrixToWorld(m);
				}
				Log::Capture quiet;
				const auto cpu = rasterise(*graph, targetOf(grid), mode, true);
				const auto gpu = onGpu(*graph, targetOf(grid), mode);
				ASSERT_TRUE(cpu && gpu);
				EXPECT_EQ(differences(*cpu, *gpu), 0) << labelled(*cpu) << " labelled on the CPU, " << labelled(*gpu) << " on the GPU";
				EXPECT_TRUE(gpu->matrixToWorld().isApprox(cpu->matrixToWorld()));
				EXPECT_EQ(gpu->descriptor().spacing, cpu->descriptor().spacing);
			}
}

TEST(GlGraphToLabelMap, GridWithoutTargetAndWorkGroupEdges)
{
	TVX_REQUIRE_GL();
	// 33 edges: two work groups, the second with one edge; and no edges at all.
	for (int count : {0, 1, 32, 33, 70})
	{
		SCOPED_TRACE(count);
		Graph g(Graph::Type::Directed, Graph::Dimension::ThreeD);
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
		for (int i = 0; i < count; ++i)
		{
			const double angle = 0.37 * i;
			const unsigned long a = g.addNode(Graph::NodeInfo(Eigen::Vector3d(6 * std::cos(angle), 6 * std::sin(angle), 0.1 * i), {}));
			Graph::EdgeInfo info;
			info.features = {2.0 + 0.05 * i};
			g.addEdge(1, a, info);
		}
		Log::Capture quiet;
		const auto cpu = rasterise(g, std::nullopt, Mode::Vessel, true);
		const auto gpu = onGpu(g, std::nullopt, Mode::Vessel);
		ASSERT_TRUE(cpu && gpu);
		EXPECT_EQ(differences(*cpu, *gpu), 0);
		EXPECT_EQ(labelled(*gpu) > 0, count > 0);
	}
}

TEST(GlGraphToLabelMap, WorkSpreadOverManyDispatches)
{
	TVX_REQUIRE_GL();
	// Thick and long edges need many work groups; with the groups of one dispatch capped, every
	// dispatch must start where the last one ended.
	const auto graph = graphOf(shapes()[3]);
	const ImageDescriptorWorld target = targetOf(grids()[1]);
	Log::Capture quiet;
	for (Mode mode : {Mode::Centerline, Mode::Vessel})
	{
		const auto cpu = rasterise(*graph, target, mode, true);
		for (int cap : {1, 3})
		{
			SCOPED_TRACE(cap);
			detail::setWorkGroupsPerDispatchCap(cap);
			const auto gpu = onGpu(*graph, target, mode);
			detail::setWorkGroupsPerDispatchCap(0);
			ASSERT_TRUE(cpu && gpu);
			EXPECT_GT(labelled(*cpu), 0);
			EXPECT_EQ(differences(*cpu, *gpu), 0);
		}
	}
}

TEST(GlGraphToLabelMap, SecondRunReplacesTheOutput)
{
	TVX_REQUIRE_GL();
	sourceShader();
	const auto graph = graphOf({"two", {{Eigen::Vector3d(-5, 0, 0), Eigen::Vector3d(5, 2, 1), 3.0}}});
	GraphToLabelMapAlgorithm algorithm(*graph, std::nullopt);
	Log::Capture quiet;
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), Algorithm::Success);
	const std::int64_t first = labelled(*algorithm.output()->get(0));
	algorithm.m_mode = Mode::Vessel;
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), Algorithm::Success);
	const std::int64_t vessel = labelled(*algorithm.output()->get(0));
	EXPECT_GT(first, 0);
	EXPECT_NE(first, vessel);
	algorithm.m_mode = Mode::Centerline;
	algorithm.compute();
	EXPECT_EQ(labelled(*algorithm.output()->get(0)), first);
	EXPECT_EQ(algorithm.takeOutput().size(), 1u);
}

TEST(GlGraphToLabelMap, ShaderThatDoesNotBuildFails)
{
	TVX_REQUIRE_GL();
	sourceShader();
	const auto graph = graphOf({"one", {{Eigen::Vector3d(-5, 0, 0), Eigen::Vector3d(5, 2, 1), 3.0}}});
	GraphToLabelMapAlgorithm algorithm(*graph, std::nullopt);
	Log::Capture log;
	algorithm.compute();
	ASSERT_EQ(algorithm.status(), Algorithm::Success);
	const SharedImageSet* before = algorithm.output();
	{
		const ShaderRepository broken("#version 430\nlayout(local_size_x = 32) in;\nvoid main() { undefinedCall(); }\n");
		algorithm.compute();
	}
	EXPECT_EQ(algorithm.status(), Algorithm::Error);
	EXPECT_EQ(log.count("Graph to label map: the GPU rasteriser failed: "), 1);
	EXPECT_EQ(algorithm.output(), before);
}

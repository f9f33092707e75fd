// PotentialRefinementTest.cpp - nodes walk downhill on a potential: into a valley, never uphill,
// never out of the image; the GPU and CPU gradients lead to the same positions.
#include "extraction/PotentialRefinement.h"
#include "extraction/CenterlineGraphExtractionAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/lib/SharedImage.h"
#include "support/GlTestContext.h"

#include <gtest/gtest.h>

#include <thread>

namespace Tervanix
{
	namespace
	{
		template <typename F>
		std::shared_ptr<SharedImage> potentialImage(const Vector3i64& dims, const Eigen::Vector3d& spacing, F&& f)
		{
			auto mem = std::make_shared<TypedImage<float>>(dims, 1);
			for (std::int64_t z = 0; z < dims.z(); ++z)
				for (std::int64_t y = 0; y < dims.y(); ++y)
					for (std::int64_t x = 0; x < dims.x(); ++x)
						mem->at(x, y, z) = static_cast<float>(f(double(x), double(y), double(z)));
			auto image = std::make_shared<SharedImage>(mem);
			image->setSpacing(spacing);
			return image;
		}

		/// The refined positions, in pixel coordinates, of the given pixel positions.
		std::vector<Eigen::Vector3d> refineAll(SharedImage& potential, const std::vector<Eigen::Vector3d>& pixels)
		{
			const ImageDescriptorWorld geometry = potential.descriptorWorld();
			detail::PotentialRefinement refinement(potential);
			EXPECT_TRUE(refinement.isReady());
			std::vector<Eigen::Vector3d> out;
			for (const Eigen::Vector3d& p : pixels)
				out.push_back(geometry.imageToPixel(refinement.refine(geometry.pixelToImage(p))));
			return out;
		}

		void checkRefinement(bool withGl)
		{
			// A bowl with its bottom at voxel (5, 4, 3): gradient 0.5 (x - 5) per voxel.
			auto bowl = potentialImage({11, 9, 7}, {1, 1, 1}, [](double x, double y, double z) { return 0.25 * ((x - 5) * (x - 5) + (y - 4) * (y - 4) + (z - 3) * (z - 3)); });
			const auto settled = refineAll(*bowl, {{7, 4, 3}, {1, 1, 1}, {10, 8, 6}});
			for (const Eigen::Vector3d& p : settled)
				EXPECT_LE((p - Eigen::Vector3d(5, 4, 3)).lpNorm<Eigen::Infinity>(), 0.5) << p.transpose() << (withGl ? " (GPU gradient)" : " (CPU gradient)");
			EXPECT_TRUE(settled[0].isApprox(Eigen::Vector3d(5, 4, 3)));

			// A ramp falling along x: every step goes one voxel on, until the next would leave the image.
			auto ramp = potentialImage({11, 3, 3}, {1, 1, 1}, [](double x, double, double) { return -x; });
			const auto edge = refineAll(*ramp, {{0, 1, 1}});
			EXPECT_TRUE(edge[0].isApprox(Eigen::Vector3d(10, 1, 1))) << edge[0].transpose();

			// Anisotropic spacing: the gradient is taken in millimetres and steps by the smallest spacing.
			auto stretched = potentialImage({9, 9, 9}, {1, 2, 1}, [](double x, double y, double z) { return 0.25 * ((x - 4) * (x - 4) + 4 * (y - 4) * (y - 4) + (z - 4) * (z - 4)); });
			const auto valley = refineAll(*stretched, {{7, 6, 4}});
			EXPECT_LE((valley[0] - Eigen::Vector3d(4, 4, 4)).lpNorm<Eigen::Infinity>(), 0.5) << valley[0].transpose();
		}
	}

	TEST(PotentialRefinement, NeverUphillNeverOutsideOnTheCpu)
	{
		// Without a context on this thread the gradient comes from the CPU.
		std::thread([] { checkRefinement(false); }).join();

		// A saddle where the first step would climb: the node stays put.
		auto bump = potentialImage({5, 5, 5}, {1, 1, 1}, [](double x, double, double) { return x == 3 ? 10.0 : x == 2 ? 1.0 : 0.0; });
		std::vector<Eigen::Vector3d> stay;
		std::thread([&] { stay = refineAll(*bump, {{2, 2, 2}}); }).join();
		EXPECT_TRUE(stay[0].isApprox(Eigen::Vector3d(2, 2, 2))) << stay[0].transpose();
	}

	TEST(GlPotentialRefinement, GpuGradientGivesTheSamePositions)
	{
		TVX_REQUIRE_GL();
		checkRefinement(true);
		auto bowl = potentialImage({8, 7, 6}, {0.5, 0.7, 1.1}, [](double x, double y, double z) { return std::sin(x) + std::cos(0.7 * y) + 0.1 * z * z; });
		const std::vector<Eigen::Vector3d> starts = {{1, 1, 1}, {6, 5, 4}, {3.2, 2.6, 0.4}};
		std::vector<Eigen::Vector3d> onCpu;
		std::thread([&] { onCpu = refineAll(*bowl, starts); }).join();
		const auto onGpu = refineAll(*bowl, starts);
		for (std::size_t i = 0; i < starts.size(); ++i)
			EXPECT_TRUE(onGpu[i].isApprox(onCpu[i], 1e-5)) << onGpu[i].transpose() << " / " << onCpu[i].transpose();
	}

	TEST(PotentialRefinement, TwoDimensionalGraphsStayFlat)
	{
		auto skeleton = std::make_shared<TypedImage<unsigned char>>(Vector3i64(9, 9, 1), 1);
		for (int x = 1; x < 8; ++x)
			skeleton->at(x, 6, 0) = 1;
		SharedImage skeletonImage(skeleton);
		auto valley = potentialImage({9, 9, 1}, {1, 1, 1}, [](double, double y, double) { return 0.25 * (y - 4) * (y - 4); });
		std::unique_ptr<Graph> graph;
		std::thread([&] { graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(skeletonImage, true), skeletonImage.descriptorWorld(), valley.get()); }).join();
		ASSERT_TRUE(graph);
		const ImageDescriptorWorld geometry = skeletonImage.descriptorWorld();
		for (const auto& [id, node] : graph->nodes())
		{
			EXPECT_EQ(node.data.position.z(), 0.0);
			EXPECT_NEAR(geometry.imageToPixel(node.data.position).y(), 4.0, 0.5) << id;
		}
	}
}

// ExtractionBench.cpp - centerline extraction of the built-in vessel phantom, stage by stage and end
// to end, for extraction_compare.py, which runs the same stages with scipy, scikit-image and
// NetworkX. Threads follow OMP_NUM_THREADS.
//   ExtractionBench write N FILE.nii.gz [filled|thin]
//                                         the phantom of N^3 voxels of 0.5 mm: the built-in one, the
//                                         tree that fills the volume, or the built-in tree an eighth
//                                         as wide (vessels 0.9 to 2.9 voxels across at N = 256), which
//                                         "tervanix extract" measures again on split voxels
//   ExtractionBench stages FILE           one line "stage seconds" per stage
//   ExtractionBench extract FILE          the whole extraction: "extract seconds", the graph's size
//                                         and "peak_rss_mb"
//   ExtractionBench run FILE              one extraction as a program would run it: "stage_NAME
//                                         seconds" for each stage the extraction reports, "extract
//                                         seconds", "peak_rss_mb" (the caller times the process)
//   ExtractionBench skeleton FILE [RUNS [OUT.nii.gz]]
//                                         the skeleton stage alone, RUNS times (for a profiler):
//                                         "skeletonize seconds" (shortest run); OUT keeps the skeleton
#include "extraction/CenterlineGraphExtractionAlgorithm.h"
#include "algorithms/PruneTerminalPathsAlgorithm.h"
#include "host/VesselPhantom.h"
#include "sdk/core/Log.h"
#include "sdk/core/Progress.h"
#include "sdk/lib/DistanceTransform.h"
#include "sdk/lib/ImageResamplingAlgorithm.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

using namespace Tervanix;

namespace
{
	/// The shortest of a few runs: on a shared machine the others measure the neighbours.
	double timed(const std::function<void()>& work, int runs = 3)
	{
		double best = 1e300;
		for (int i = 0; i < runs; ++i)
		{
			const auto start = std::chrono::steady_clock::now();
			work();
			best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		}
		return best;
	}

	std::unique_ptr<SharedImageSet> load(const std::string& path)
	{
		std::string error;
		auto set = NiftiIo::load(path, &error);
		if (!set)
		{
			std::cerr << error << "\n";
			std::exit(1);
		}
		return set;
	}

	double peakMegabytes()
	{
		rusage usage{};
		getrusage(RUSAGE_SELF, &usage);
		return static_cast<double>(usage.ru_maxrss) / 1024.0;
	}

	std::unique_ptr<SharedImageSet> skeletonOf(SharedImageSet& labels)
	{
		MorphologicalOperationsAlgorithm thinning(labels, false);
		thinning.setMode(MorphologicalOperationsAlgorithm::Skeleton);
		thinning.compute();
		return thinning.takeOutput().extractFirstImage();
	}

	int stages(const std::string& path)
	{
		auto labels = load(path);
		const ImageDescriptorWorld g = labels->get()->descriptorWorld();

		// Resampling onto 0.45 mm voxels covering the same box, nearest neighbour.
		ImageDescriptor target = g.descriptor();
		target.spacing = Eigen::Vector3d::Constant(0.45);
		target.width = static_cast<std::int64_t>(std::ceil(g.width() * g.spacing().x() / 0.45));
		target.height = static_cast<std::int64_t>(std::ceil(g.height() * g.spacing().y() / 0.45));
		target.slices = static_cast<std::int64_t>(std::ceil(g.slices() * g.spacing().z() / 0.45));
		std::printf("resample %.4f\n", timed([&] {
			ImageResamplingAlgorithm resampler(*labels, {ImageDescriptorWorld(target, g.matrixToWorld())});
			resampler.setInterpolation(ImageResamplingAlgorithm::Nearest);
			resampler.compute();
			resampler.takeOutput();
		}));

		std::printf("closing %.4f\n", timed([&] {
			MorphologicalOperationsAlgorithm closing(*labels, false);
			closing.setMode(MorphologicalOperationsAlgorithm::Closing);
			closing.setOperationSize(2);
			closing.compute();
			closing.takeOutput();
		}));

		std::unique_ptr<SharedImageSet> skeleton;
		std::printf("skeletonize %.4f\n", timed([&] { skeleton = skeletonOf(*labels); }));

		auto distanceSet = std::make_unique<SharedImageSet>();
		std::printf("distance_transform %.4f\n", timed([&] {
			distanceSet = std::make_unique<SharedImageSet>();
			std::shared_ptr<TypedImage<float>> distance = DistanceTransform::computeChamfer(*labels->get()->typedMem<unsigned char>(), true, true, 0);
			auto image = std::make_shared<SharedImage>(distance);
			image->setMatrixToWorld(labels->matrixToWorld());
			distanceSet->add(image);
		}));

		std::unique_ptr<Graph> graph;
		std::printf("graph_building %.4f\n", timed([&] {
			graph.reset();
			const auto raw = CenterlineGraphExtractionAlgorithm::skeletonAsRawGraph(*skeleton->get(0), true);
			graph = CenterlineGraphExtractionAlgorithm::rawSkeletonGraphToGraph(*raw, skeleton->get(0)->descriptorWorld(), nullptr);
		}));
		const int before = graph->numNodes();

		std::printf("pruning %.4f\n", timed([&] {
			PruneTerminalPathsAlgorithm pruning(*graph, distanceSet.get());
			pruning.m_inPlace = true;
			pruning.compute();
		}, 1));
		std::printf("skeleton_nodes %d\npruned_nodes %d\n", before, graph->numNodes());
		return 0;
	}

	int skeleton(const std::string& path, int runs, const std::string& out)
	{
		auto labels = load(path);
		std::unique_ptr<SharedImageSet> result;
		std::printf("skeletonize %.4f\n", timed([&] { result = skeletonOf(*labels); }, runs));
		std::string error;
		if (!out.empty() && (!result || !NiftiIo::save(*result, out, &error)))
		{
			std::cerr << "cannot write the skeleton: " << error << "\n";
			return 1;
		}
		return 0;
	}

	/// Keeps the time of every stage the extraction names.
	class StageClock : public Progress
	{
	public:
		void setProgress(double fraction, const std::string& step) override
		{
			Progress::setProgress(fraction, step);
			if (step.empty() || step == m_current)
				return;
			const auto now = std::chrono::steady_clock::now();
			if (!m_current.empty())
				m_stages.emplace_back(m_current, std::chrono::duration<double>(now - m_start).count());
			m_current = step == "Done" ? std::string() : step;
			m_start = now;
		}
		std::vector<std::pair<std::string, double>> m_stages;

	private:
		std::string m_current;
		std::chrono::steady_clock::time_point m_start;
	};

	int run(const std::string& path)
	{
		auto labels = load(path);
		StageClock clock;
		std::unique_ptr<Graph> graph;
		const auto start = std::chrono::steady_clock::now();
		{
			Log::Capture quiet;
			CenterlineGraphExtractionAlgorithm algorithm(*labels);
			algorithm.setProgress(&clock);
			algorithm.compute();
			graph = algorithm.takeOutput().extractFirst<Graph>();
		}
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (!graph)
			return 1;
		for (auto [stage, time] : clock.m_stages)
		{
			std::replace(stage.begin(), stage.end(), ' ', '_');
			std::printf("stage_%s %.4f\n", stage.c_str(), time);
		}
		std::printf("extract %.4f\nnodes %d\nedges %d\npeak_rss_mb %.1f\n", seconds, graph->numNodes(), graph->numEdges(), peakMegabytes());
		return 0;
	}

	int extract(const std::string& path)
	{
		auto labels = load(path);
		std::unique_ptr<Graph> graph;
		std::printf("extract %.4f\n", timed([&] {
			Log::Capture quiet;
			CenterlineGraphExtractionAlgorithm algorithm(*labels);
			algorithm.compute();
			graph = algorithm.takeOutput().extractFirst<Graph>();
		}));
		if (!graph)
			return 1;
		std::printf("nodes %d\nedges %d\npeak_rss_mb %.1f\n", graph->numNodes(), graph->numEdges(), peakMegabytes());
		return 0;
	}
}

int main(int argc, char** argv)
{
	const std::string usage = "usage: ExtractionBench write N FILE.nii.gz [filled|thin] | stages FILE | extract FILE | run FILE | skeleton FILE [RUNS [OUT]]\n";
	if (argc < 3)
	{
		std::cerr << usage;
		return 2;
	}
	const std::string command = argv[1];
	const std::string kind = argc == 5 ? argv[4] : "";
	if (command == "write" && (argc == 4 || (argc == 5 && (kind == "filled" || kind == "thin"))))
	{
		const int size = std::stoi(argv[2]);
		std::vector<Host::VesselPhantom::Segment> segments =
			kind == "filled" ? Host::VesselPhantom::filledTreeSegments(size * 0.5) : Host::VesselPhantom::segments(size * 0.5);
		if (kind == "thin")
			for (Host::VesselPhantom::Segment& s : segments)
			{
				s.radiusA *= 0.125;
				s.radiusB *= 0.125;
			}
		auto set = Host::VesselPhantom::image(segments, size);
		std::string error;
		if (!NiftiIo::save(*set, argv[3], &error))
		{
			std::cerr << error << "\n";
			return 1;
		}
		double length = 0.0;
		for (const auto& s : segments)
			length += (s.b - s.a).norm();
		const auto* mem = set->get()->typedMem<unsigned char>();
		const std::int64_t object = std::count_if(mem->pointer(), mem->pointer() + mem->numElements(), [](unsigned char v) { return v != 0; });
		std::printf("true_length_mm %.3f\nsegments %zu\nobject_fraction %.4f\n", length, segments.size(), double(object) / double(mem->numElements()));
		return 0;
	}
	if (command == "stages")
		return stages(argv[2]);
	if (command == "extract")
		return extract(argv[2]);
	if (command == "run")
		return run(argv[2]);
	if (command == "skeleton")
		return skeleton(argv[2], argc > 3 ? std::max(1, std::stoi(argv[3])) : 3, argc > 4 ? argv[4] : "");
	std::cerr << usage;
	return 2;
}

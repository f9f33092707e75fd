// MeasuringBench.cpp - the diameter measuring of "tervanix extract", stage by stage, on the graph that
// the extraction finds in a label image: the measuring label (cavities filled), the vessel diameter on
// it, the label on split voxels, and the vessel diameter on that (with the zero fill), as the host
// program runs them. Threads follow OMP_NUM_THREADS; pin the process for one-core figures.
//   MeasuringBench LABEL.nii[.gz] [RUNS]
// Prints "stage seconds" per stage (median of RUNS, default 5) and "checksum" of the measured
// diameters, bit for bit, so that two builds can be compared for identical results.
#include "extraction/CenterlineGraphExtractionAlgorithm.h"
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"
#include "host/MeasuringLabel.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImageSet.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using Clock = std::chrono::steady_clock;

	double since(Clock::time_point start)
	{
		return std::chrono::duration<double>(Clock::now() - start).count();
	}

	/// FNV-1a over the bits of every edge's diameter, in edge order.
	std::uint64_t checksum(const Graph& graph)
	{
		const auto index = static_cast<std::size_t>(graph.getEdgeFeatureIdx("diameter").value_or(0));
		std::uint64_t hash = 1469598103934665603ull;
		graph.forEachEdge([&](const Graph::EdgeInfo& edge, const Graph::NodeInfo&, const Graph::NodeInfo&) {
			std::uint64_t bits = 0;
			std::memcpy(&bits, &edge.features[index], sizeof bits);
			for (int b = 0; b < 8; ++b)
				hash = (hash ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
		});
		return hash;
	}
}

int main(int argc, char** argv)
{
	if (argc < 2 || argc > 3)
	{
		std::cerr << "usage: MeasuringBench LABEL.nii[.gz] [RUNS]\n";
		return 2;
	}
	const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
	std::string error;
	const std::unique_ptr<SharedImageSet> input = NiftiIo::load(argv[1], &error);
	if (!input)
	{
		std::cerr << error << "\n";
		return 1;
	}
	Algorithm* created = nullptr;
	if (!CenterlineGraphExtractionAlgorithm::createCompatible(DataList{input.get()}, &created))
	{
		std::cerr << "the extraction does not accept " << argv[1] << "\n";
		return 1;
	}
	std::unique_ptr<Algorithm> extraction(created);
	extraction->compute();
	OwningDataList result = extraction->takeOutput();
	const auto* extracted = result.empty() ? nullptr : dynamic_cast<const Graph*>(result.get(0));
	if (!extracted)
	{
		std::cerr << "the extraction found no graph\n";
		return 1;
	}
	std::cout << "edges " << extracted->numEdges() << "\n";

	std::map<std::string, std::vector<double>> times;
	std::uint64_t coarseSum = 0, fineSum = 0;
	for (int run = 0; run < runs; ++run)
	{
		Graph graph(*extracted);
		std::unique_ptr<SharedImageSet> copy = input->clone();
		Clock::time_point start = Clock::now();
		Host::MeasuringLabel label(std::move(copy), *extraction);
		times["cavities"].push_back(since(start));
		start = Clock::now();
		ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(graph, *label.set().get(-1), false, std::nullopt, false, 0.5);
		times["coarse"].push_back(since(start));
		coarseSum = checksum(graph);
		start = Clock::now();
		if (!label.refine())
		{
			std::cerr << "no memory for the split voxels\n";
			return 1;
		}
		times["refine"].push_back(since(start));
		start = Clock::now();
		ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(graph, *label.set().get(-1), false, std::nullopt, true, 0.5);
		times["fine"].push_back(since(start));
		fineSum = checksum(graph);
	}
	double total = 0.0;
	for (const char* stage : {"cavities", "coarse", "refine", "fine"})
	{
		std::vector<double>& t = times[stage];
		std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
		const double median = t[t.size() / 2];
		total += median;
		std::printf("%s %.4f\n", stage, median);
	}
	std::printf("total %.4f\n", total);
	std::printf("checksum %016llx %016llx\n", static_cast<unsigned long long>(coarseSum), static_cast<unsigned long long>(fineSum));
	return 0;
}

// NumberFormatBench.cpp - the GraphML writer's number text: its exact-integer formatter for %.17g
// beside std::to_chars with 17 significant digits, on the values a written graph holds (world
// coordinates and diameters), a million per pass.
#include "io/GraphMLWriter.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

namespace
{
	std::vector<double> graphValues()
	{
		std::mt19937_64 random(5);
		std::uniform_real_distribution<double> coordinate(0.0, 512.0);
		std::uniform_real_distribution<double> diameter(0.2, 8.0);
		std::vector<double> values(1'000'000);
		for (std::size_t i = 0; i < values.size(); ++i)
			values[i] = i % 4 == 3 ? diameter(random) : coordinate(random);
		return values;
	}

	void BM_WriterFormatter(benchmark::State& state)
	{
		const std::vector<double> values = graphValues();
		std::string out;
		// Only the same text counts: every value against to_chars first.
		char buf[40];
		for (double v : values)
		{
			out.clear();
			Tervanix::GraphMLWriter::appendNumber(out, v);
			const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 17);
			if (out != std::string(buf, res.ptr))
			{
				state.SkipWithError(("the texts differ for " + std::string(buf, res.ptr)).c_str());
				return;
			}
		}
		for (auto _ : state)
		{
			out.clear();
			for (double v : values)
				Tervanix::GraphMLWriter::appendNumber(out, v);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
	}
	BENCHMARK(BM_WriterFormatter)->Unit(benchmark::kMillisecond);

	void BM_ToChars17(benchmark::State& state)
	{
		const std::vector<double> values = graphValues();
		std::string out;
		char buf[40];
		for (auto _ : state)
		{
			out.clear();
			for (double v : values)
			{
				const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 17);
				out.append(buf, res.ptr);
			}
			benchmark::DoNotOptimize(out.data());
		}
		state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
	}
	BENCHMARK(BM_ToChars17)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();

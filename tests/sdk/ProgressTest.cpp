// ProgressTest.cpp - the reporter keeps a fraction in 0..1 and a step text, and carries a cancel
// request, also while worker threads report.
#include "sdk/core/Progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace Tervanix;

// A fresh reporter reads fraction 0, an empty step and no cancel request. Then each set value is
// clamped into 0..1, and a NaN reads as 0.
TEST(Progress, FractionStepAndCancel)
{
	Progress progress;
	EXPECT_EQ(progress.fraction(), 0.0);
	EXPECT_EQ(progress.step(), "");
	EXPECT_FALSE(progress.wasCanceled());

	struct Case
	{
		double set;
		double expected;
	};
	// The cases run in order on one reporter, and each one overwrites the last. So 1.5 reads 1.0,
	// -1.0 reads 0.0, NaN reads 0.0, and the final case leaves 0.5 behind.
	for (const Case c : {Case{0.25, 0.25}, Case{1.5, 1.0}, Case{-1.0, 0.0}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{0.5, 0.5}})
	{
		SCOPED_TRACE(c.set);
		progress.setProgress(c.set, "step");
		EXPECT_EQ(progress.fraction(), c.expected);
	}
	EXPECT_EQ(progress.step(), "step");
	progress.requestCancel();
	EXPECT_TRUE(progress.wasCanceled());
}

TEST(Progress, ReportedFromSeveralThreads)
{
	Progress progress;
	std::vector<std::thread> workers;
	for (int t = 0; t < 4; ++t)
		workers.emplace_back([&progress, t] {
			// Each worker's last write is i = 1000, which gives 1000 / 1000.0 = 1.0. Nothing
			// cancels here, so every worker reaches it.
			for (int i = 0; i <= 1000 && !progress.wasCanceled(); ++i)
				progress.setProgress(i / 1000.0, "worker " + std::to_string(t));
		});
	for (int i = 0; i < 1000; ++i)
	{
		const std::string step = progress.step();
		// The read races the writers. Each string read must be either empty or a whole "worker N"
		// text, never a torn mix of two writes.
		EXPECT_TRUE(step.empty() || step.rfind("worker ", 0) == 0);
	}
	for (auto& w : workers)
		w.join();
	EXPECT_EQ(progress.fraction(), 1.0);
}

// StageTimerTest.cpp - the progress lines of long commands: plain lines for logs and pipes, one line
// rewritten in place on a terminal, and the program's own stderr when it is not a terminal.
#include "host/StageTimer.h"
#include "support/HostProgram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using Tervanix::Host::StageTimer;

namespace
{
	/// Two stages, the second reporting fractions as an algorithm does (repeats and a step back
	/// included), then "Done".
	void drive(StageTimer& timer)
	{
		timer.setProgress(0.0, "Resampling");
		timer.setProgress(0.1, "Closing");
		for (double f : {0.05, 0.1, 0.15, 0.34, 0.3, 0.999, 1.0, 1.0})
			timer.setProgress(f, {});
		timer.setProgress(1.0, "Done");
	}
}

TEST(StageTimer, PlainLinesAtEveryTenth)
{
	std::ostringstream out;
	StageTimer timer(out, false);
	drive(timer);
	EXPECT_EQ(out.str(), "  ... Resampling\n  ... Closing\n  ... Closing 10%\n  ... Closing 30%\n  ... Closing 90%\n  ... Closing 100%\n");
	const auto stages = timer.stages();
	ASSERT_EQ(stages.size(), 2u);
	EXPECT_EQ(stages[0].first, "Resampling");
	EXPECT_EQ(stages[1].first, "Closing");
	EXPECT_GE(stages[1].second, 0.0);
}

TEST(StageTimer, OneLineRewrittenInPlaceOnATerminal)
{
	std::ostringstream out;
	{
		StageTimer timer(out, true);
		drive(timer);
		timer.begin("Saving");
	}
	EXPECT_EQ(out.str(), "  ... Resampling\n  ... Closing\n  ... Closing 5%\r  ... Closing 10%\r  ... Closing 15%\r  ... Closing 34%\r  ... Closing 99%\r  ... Closing 100%\n"
						 "  ... Saving\n");
}

// Through a pipe the extraction's stages and the fractions its algorithms report come as plain lines.
TEST(StageTimer, ExtractShowsFractionsAsPlainLinesInAPipe)
{
	const Tervanix::Testing::ProgramOutcome r = Tervanix::Testing::runTervanix("extract --size 64");
	ASSERT_EQ(r.code, 0) << r.out;
	EXPECT_EQ(r.out.find('\r'), std::string::npos);
	for (const char* line : {"\n  ... Closing\n", "\n  ... Closing 100%\n", "\n  ... Skeleton\n", "\n  ... Skeleton 50%\n", "\n  ... Measuring lengths and diameters\n"})
		EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// ThreadPoolTest.cpp - the worker pool: size, task completion, waiting, refusal when stopped.
#include "sdk/core/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Tervanix
{
	TEST(ThreadPool, RunsEveryTaskAndWaitsForAll)
	{
		// Three workers sharing one hundred tasks, each sleeping briefly, so the tasks overlap and
		// finish out of order.
		Threading::ThreadPool pool(3);
		EXPECT_EQ(pool.numThreads(), 3);
		std::atomic<int> sum{0};
		for (int i = 1; i <= 100; ++i)
			pool.enqueue([&sum, i] {
				std::this_thread::sleep_for(std::chrono::microseconds(100));
				sum += i;
			});
		// A zero timeout is expected to wait until every queued task is done rather than return at
		// once; the total 1 + 2 + ... + 100 = 5050 then shows each task ran exactly once.
		EXPECT_TRUE(pool.waitUntilFinished(std::chrono::milliseconds(0)));
		EXPECT_EQ(sum.load(), 5050);

		auto future = pool.enqueue([] { return 42; });
		EXPECT_EQ(future.get(), 42);
		// An exception thrown inside a task is carried by its future, and get() rethrows it on the
		// calling thread.
		auto failing = pool.enqueue([]() -> int { throw std::logic_error("task failed"); });
		EXPECT_THROW(failing.get(), std::logic_error);

		// Once stopped, enqueue must throw with this exact message; reaching FAIL means the task
		// was accepted.
		pool.stop();
		try
		{
			pool.enqueue([] {});
			FAIL() << "a stopped pool took a task";
		}
		catch (const std::runtime_error& e)
		{
			EXPECT_STREQ(e.what(), "Called enqueue() on stopped ThreadPool");
		}
	}

	TEST(ThreadPool, SizedFromTheHardwareAndMadeOnDispatch)
	{
		EXPECT_GE(Threading::hardwareThreads(), 1);
		EXPECT_EQ(Threading::ThreadPool().numThreads(), Threading::hardwareThreads());

		std::unique_ptr<Threading::ThreadPool> pool;
		std::atomic<int> ran{0};
		// The pool starts empty and is expected to be created on dispatch, so waiting on it
		// afterwards must cover all ten tasks.
		for (int i = 0; i < 10; ++i)
			Threading::dispatchThread([&ran] { ++ran; }, pool);
		ASSERT_TRUE(pool);
		pool->waitUntilFinished();
		EXPECT_EQ(ran.load(), 10);
	}

	TEST(ThreadPool, WaitWithATimeoutReportsUnfinishedWork)
	{
		Threading::ThreadPool pool(1);
		std::atomic<bool> release{false};
		pool.enqueue([&release] {
			while (!release)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		});
		// The single worker is held by the spinning task, so a 20 ms wait must report unfinished
		// work; after release, the untimed wait must succeed.
		EXPECT_FALSE(pool.waitUntilFinished(std::chrono::milliseconds(20)));
		release = true;
		EXPECT_TRUE(pool.waitUntilFinished());
	}
}

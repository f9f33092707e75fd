// ThreadPool.h - a fixed set of worker threads that run queued tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace Tervanix::Threading
{
	/// max(1, the hardware's thread count).
	int hardwareThreads();

	class ThreadPool
	{
	public:
		/// Starts that many workers; 0 or less means hardwareThreads(). Where the system lets fewer
		/// start, the pool runs with those (numThreads() says how many); where none, it throws the
		/// std::system_error of the first.
		explicit ThreadPool(int threads = 0);
		ThreadPool(const ThreadPool&) = delete;
		ThreadPool& operator=(const ThreadPool&) = delete;
		/// Runs every queued task, then joins the workers.
		~ThreadPool();

		int numThreads() const { return static_cast<int>(m_workers.size()); }

		/// Queues a callable; its result (or exception) arrives through the future. Throws
		/// std::runtime_error("Called enqueue() on stopped ThreadPool") after stop().
		template <typename F>
		auto enqueue(F&& f) -> std::future<std::invoke_result_t<std::decay_t<F>>>
		{
			using R = std::invoke_result_t<std::decay_t<F>>;
			auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
			std::future<R> result = task->get_future();
			push([task] { (*task)(); });
			return result;
		}

		/// Waits until every queued task has finished; timeout 0 waits as long as it takes. False
		/// when the timeout passed first.
		bool waitUntilFinished(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

		/// Refuses further tasks; queued ones still run.
		void stop();
		bool isStopped() const;

	private:
		void push(std::function<void()> task);
		void work();

		std::vector<std::thread> m_workers;
		std::deque<std::function<void()>> m_tasks;
		mutable std::mutex m_mutex;
		std::condition_variable m_wake;
		std::condition_variable m_idle;
		int m_running = 0;
		bool m_stopped = false;
		bool m_quit = false;
	};

	/// Runs a task on the pool held by `pool`, creating a pool of hardwareThreads() workers first
	/// when it holds none. The caller waits with pool->waitUntilFinished().
	void dispatchThread(std::function<void()> task, std::unique_ptr<ThreadPool>& pool);
}

// ThreadPool.cpp - worker threads over one task queue.
#include "sdk/core/ThreadPool.h"

namespace Tervanix::Threading
{
	int hardwareThreads()
	{
		const unsigned n = std::thread::hardware_concurrency();
		return n == 0 ? 1 : static_cast<int>(n);
	}

	ThreadPool::ThreadPool(int threads)
	{
		const int n = threads > 0 ? threads : hardwareThreads();
		m_workers.reserve(static_cast<std::size_t>(n));
		try
		{
			for (int i = 0; i < n; ++i)
				m_workers.emplace_back([this] { work(); });
		}
		catch (...)
		{
			// A limit on threads (ulimit -u, a container's pids) or no room for a stack: the
			// workers that did start do the work. Without any no task could run, and unwinding
			// past started workers would end the process, so only an empty pool gives up.
			if (m_workers.empty())
				throw;
		}
	}

	ThreadPool::~ThreadPool()
	{
		{
			std::lock_guard lock(m_mutex);
			m_stopped = true;
			m_quit = true;
		}
		m_wake.notify_all();
		for (std::thread& t : m_workers)
			t.join();
	}

	void ThreadPool::push(std::function<void()> task)
	{
		{
			std::lock_guard lock(m_mutex);
			if (m_stopped)
				throw std::runtime_error("Called enqueue() on stopped ThreadPool");
			m_tasks.push_back(std::move(task));
		}
		m_wake.notify_one();
	}

	void ThreadPool::work()
	{
		for (;;)
		{
			std::function<void()> task;
			{
				std::unique_lock lock(m_mutex);
				m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
				if (m_tasks.empty())
					return;	// quitting with nothing left to do
				task = std::move(m_tasks.front());
				m_tasks.pop_front();
				++m_running;
			}
			// Tasks made by enqueue() keep their exceptions in their future; a bare task that throws
			// must not take the worker (and the process) down with it.
			try
			{
				task();
			}
			catch (...)
			{
			}
			{
				std::lock_guard lock(m_mutex);
				--m_running;
				if (m_running == 0 && m_tasks.empty())
					m_idle.notify_all();
			}
		}
	}

	bool ThreadPool::waitUntilFinished(std::chrono::milliseconds timeout)
	{
		std::unique_lock lock(m_mutex);
		auto done = [this] { return m_running == 0 && m_tasks.empty(); };
		if (timeout.count() <= 0)
		{
			m_idle.wait(lock, done);
			return true;
		}
		return m_idle.wait_for(lock, timeout, done);
	}

	void ThreadPool::stop()
	{
		std::lock_guard lock(m_mutex);
		m_stopped = true;
	}

	bool ThreadPool::isStopped() const
	{
		std::lock_guard lock(m_mutex);
		return m_stopped;
	}

	void dispatchThread(std::function<void()> task, std::unique_ptr<ThreadPool>& pool)
	{
		if (!pool)
			pool = std::make_unique<ThreadPool>();
		pool->enqueue(std::move(task));
	}
}

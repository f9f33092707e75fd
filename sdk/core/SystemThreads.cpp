// SystemThreads.cpp - thread limits from the resource limits and the process's control groups.
#include "sdk/core/SystemThreads.h"

#include "sdk/core/SystemMemory.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Tervanix::SystemThreads
{
	namespace
	{
		struct Gate
		{
			pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
			pthread_cond_t open = PTHREAD_COND_INITIALIZER;
			bool isOpen = false;
		};

		void* waitAtGate(void* argument)
		{
			auto* gate = static_cast<Gate*>(argument);
			pthread_mutex_lock(&gate->mutex);
			while (!gate->isOpen)
				pthread_cond_wait(&gate->open, &gate->mutex);
			pthread_mutex_unlock(&gate->mutex);
			return nullptr;
		}

		/// pids.max of the process's control group or the nearest ancestor that sets one (cgroup
		/// v2, or v1's pids controller); 0 when none does.
		long long pidsMax()
		{
			std::ifstream groups("/proc/self/cgroup");
			for (std::string line; std::getline(groups, line);)
			{
				const std::size_t first = line.find(':');
				const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
				if (second == std::string::npos)
					continue;
				const std::string controllers = line.substr(first + 1, second - first - 1);
				std::string root;
				if (controllers.empty())
					root = "/sys/fs/cgroup";
				else if (controllers == "pids")
					root = "/sys/fs/cgroup/pids";
				else
					continue;
				for (std::string path = line.substr(second + 1);; path = path.substr(0, path.rfind('/')))
				{
					std::ifstream max(root + path + "/pids.max");
					long long value = 0;
					if (max >> value && value > 0)
						return value;
					if (path.empty() || path == "/")
						break;
				}
			}
			return 0;
		}
	}

	int startable(int wanted)
	{
		Gate gate;
		// Small stacks: the C library keeps the stacks of ended threads mapped for reuse, and
		// default ones (8 MB each) would take room under an address-space limit for good. The
		// memory the threads to come need is the memory checks' business.
		pthread_attr_t attributes;
		pthread_attr_init(&attributes);
		pthread_attr_setstacksize(&attributes, 64 * 1024);
		std::vector<pthread_t> started;
		started.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
		for (int i = 0; i < wanted; ++i)
		{
			pthread_t thread;
			if (pthread_create(&thread, &attributes, waitAtGate, &gate) != 0)
				break;
			started.push_back(thread);
		}
		pthread_attr_destroy(&attributes);
		pthread_mutex_lock(&gate.mutex);
		gate.isOpen = true;
		pthread_cond_broadcast(&gate.open);
		pthread_mutex_unlock(&gate.mutex);
		for (const pthread_t thread : started)
			pthread_join(thread, nullptr);
		return static_cast<int>(started.size());
	}

	std::string describeLimits()
	{
		std::string text;
		rlimit limit{};
		// The superuser is not held to the user limit.
		if (::geteuid() != 0 && getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
		{
			const std::string count = std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
			text = "the limit of " + count + " processes and threads for this user (ulimit -u " + count + ")";
		}
		if (const long long tasks = pidsMax(); tasks > 0)
			text += (text.empty() ? "" : " and ") + std::string("the control group's pids.max of ") + std::to_string(tasks) + " tasks";
		return text;
	}

	std::string cannotStart(const std::string& error)
	{
		const std::string limits = describeLimits();
		if (limits.empty())
			return SystemMemory::ranOut("starting a thread (" + error + ")");
		return "cannot start a thread (" + error + "): no more may run under " + limits + "; raise the limit, or end other programs of this user";
	}
}

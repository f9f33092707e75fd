// Log.cpp - the host logger's registry of filters and sinks.
#include "sdk/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace Tervanix::Log
{
	// The default is Info, so Trace and Debug messages are dropped until the level is lowered.
	int g_globalLevel = Info;

	namespace
	{
		struct Registry
		{
			std::mutex mutex;
			std::vector<std::pair<int, Filter>> filters;
			std::vector<std::pair<int, Sink>> sinks;
			// One counter serves both filters and sinks, so an id is unique across both lists and
			// is never 0 or negative.
			int nextId = 1;
		};

		// The registry is a function-local static, built on first use, so it exists before any
		// logging from other static initialisers.
		Registry& registry()
		{
			static Registry r;
			return r;
		}
	}

	const char* levelName(int level)
	{
		switch (level)
		{
			case Trace: return "trace";
			case Debug: return "debug";
			case Info: return "info";
			case Warning: return "warning";
			case Error: return "error";
			// Every value not listed, including negatives and values above 5, is named "fatal".
			default: return "fatal";
		}
	}

	std::string format(const Message& message)
	{
		std::string text = message.text;
		// Only '\n' is stripped, as many as there are: "x\n\n" becomes "x". A trailing '\r' stays.
		while (!text.empty() && text.back() == '\n')
			text.pop_back();
		// Level 3, category "Graph.X" and text "bad" give "warning: [Graph.X] bad".
		return std::string(levelName(message.level)) + ": " + (message.category.empty() ? "" : "[" + message.category + "] ") + text;
	}

	bool isAccepted(int level, const std::string& category)
	{
		if (level < g_globalLevel)
			return false;
		// Filters are copied under the lock and called after it is released, so a filter that
		// itself adds or removes filters or sinks does not deadlock on the non-recursive mutex.
		// With no filters, all_of yields true.
		std::vector<Filter> filters;
		{
			std::lock_guard lock(registry().mutex);
			for (const auto& f : registry().filters)
				filters.push_back(f.second);
		}
		return std::all_of(filters.begin(), filters.end(), [&](const Filter& f) { return f(level, category); });
	}

	// log consults neither g_globalLevel nor the filters; callers decide acceptance with
	// isAccepted first.
	void log(int level, const std::string& category, const std::string& text, const std::string& file, int line)
	{
		std::vector<Sink> sinks;
		{
			std::lock_guard lock(registry().mutex);
			for (const auto& s : registry().sinks)
				sinks.push_back(s.second);
		}
		const Message message{level, category, text, file, line};
		// The standard-error fallback applies only while no sink at all is installed.
		if (sinks.empty())
		{
			std::fprintf(stderr, "%s\n", format(message).c_str());
			return;
		}
		for (const auto& s : sinks)
			s(message);
	}

	int addFilter(Filter filter)
	{
		std::lock_guard lock(registry().mutex);
		const int id = registry().nextId++;
		registry().filters.emplace_back(id, std::move(filter));
		return id;
	}

	void removeFilter(int id)
	{
		std::lock_guard lock(registry().mutex);
		auto& f = registry().filters;
		// Removing an unknown or already removed id changes nothing.
		f.erase(std::remove_if(f.begin(), f.end(), [id](const auto& p) { return p.first == id; }), f.end());
	}

	int addSink(Sink sink)
	{
		std::lock_guard lock(registry().mutex);
		const int id = registry().nextId++;
		registry().sinks.emplace_back(id, std::move(sink));
		return id;
	}

	void removeSink(int id)
	{
		std::lock_guard lock(registry().mutex);
		auto& s = registry().sinks;
		s.erase(std::remove_if(s.begin(), s.end(), [id](const auto& p) { return p.first == id; }), s.end());
	}

	Capture::Capture()
	{
		// Both lambdas capture this, so a Capture must stay at one address while installed;
		// copying is deleted and the destructor uninstalls both.
		m_sinkId = addSink([this](const Message& m) {
			std::lock_guard lock(m_mutex);
			m_messages.push_back(m);
		});
		// A message is refused when its level is listed or its category equals a listed one
		// exactly; prefixes do not match.
		m_filterId = addFilter([this](int level, const std::string& category) {
			std::lock_guard lock(m_mutex);
			if (std::find(m_refusedLevels.begin(), m_refusedLevels.end(), level) != m_refusedLevels.end())
				return false;
			return std::find(m_refusedCategories.begin(), m_refusedCategories.end(), category) == m_refusedCategories.end();
		});
	}

	Capture::~Capture()
	{
		removeSink(m_sinkId);
		removeFilter(m_filterId);
	}

	void Capture::refuseLevel(int level)
	{
		std::lock_guard lock(m_mutex);
		m_refusedLevels.push_back(level);
	}

	void Capture::refuseCategory(const std::string& category)
	{
		std::lock_guard lock(m_mutex);
		m_refusedCategories.push_back(category);
	}

	std::vector<Message> Capture::messages() const
	{
		std::lock_guard lock(m_mutex);
		return m_messages;
	}

	int Capture::count(const std::string& part) const
	{
		std::lock_guard lock(m_mutex);
		// The part is matched anywhere in the text, so an empty part counts every recorded
		// message.
		return static_cast<int>(std::count_if(m_messages.begin(), m_messages.end(), [&](const Message& m) { return m.text.find(part) != std::string::npos; }));
	}

	bool Capture::contains(int level, const std::string& text) const
	{
		std::lock_guard lock(m_mutex);
		// Both the level and the whole text must match exactly.
		return std::any_of(m_messages.begin(), m_messages.end(), [&](const Message& m) { return m.level == level && m.text == text; });
	}

	void Capture::clear()
	{
		std::lock_guard lock(m_mutex);
		m_messages.clear();
	}
}

// Log.h - the host logger: levels, categories, sinks; tests capture and refuse messages here.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Tervanix::Log
{
	/// Levels: 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 fatal.
	enum Level : int
	{
		Trace = 0,
		Debug = 1,
		Info = 2,
		Warning = 3,
		Error = 4,
		Fatal = 5
	};

	/// Messages below this level are dropped before anything else is asked.
	extern int g_globalLevel;

	struct Message
	{
		int level;
		std::string category;
		std::string text;
		std::string file;
		int line;
	};

	/// "trace", "debug", "info", "warning", "error" or "fatal".
	const char* levelName(int level);

	/// A message as one line in the program's one log style, "warning: [Graph.X] text" ("info: text"
	/// without a category), without trailing line feeds.
	std::string format(const Message& message);

	/// True when a message of this level and category would be passed on to the sinks.
	bool isAccepted(int level, const std::string& category);

	/// Passes a message to every sink (and to standard error unless a sink is installed).
	void log(int level, const std::string& category, const std::string& text, const std::string& file, int line);

	/// A filter that may refuse messages; all filters must accept a message for it to pass.
	using Filter = std::function<bool(int level, const std::string& category)>;
	using Sink = std::function<void(const Message&)>;

	/// Installs a filter or sink; the returned id removes it again.
	int addFilter(Filter filter);
	void removeFilter(int id);
	int addSink(Sink sink);
	void removeSink(int id);

	/// Records every message passed on while it lives; refuses the levels or categories it is told to.
	/// While a capture lives, messages are not echoed to standard error.
	class Capture
	{
	public:
		Capture();
		~Capture();
		Capture(const Capture&) = delete;
		Capture& operator=(const Capture&) = delete;

		void refuseLevel(int level);
		void refuseCategory(const std::string& category);

		std::vector<Message> messages() const;
		/// Number of recorded messages whose text contains the given part.
		int count(const std::string& part) const;
		/// True when a recorded message of this level has exactly this text.
		bool contains(int level, const std::string& text) const;
		void clear();

	private:
		mutable std::mutex m_mutex;
		std::vector<Message> m_messages;
		std::vector<int> m_refusedLevels;
		std::vector<std::string> m_refusedCategories;
		int m_sinkId = -1;
		int m_filterId = -1;
	};
}

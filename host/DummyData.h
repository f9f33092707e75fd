// DummyData.h - small data lists of a given shape ("graph,image"), made for asking the registered
// algorithms which of them accept such a selection.
#pragma once

#include "sdk/lib/DataList.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tervanix::Host
{
	class DummyData
	{
	public:
		/// The kinds a list may be made of, with a line saying what each is.
		static std::vector<std::pair<std::string, std::string>> kinds();

		/// What the host knows of a sample graph, having written its file.
		struct GraphFacts
		{
			unsigned long highestNodeId = 0;
			std::vector<std::string> edgeFeatures;
			std::vector<std::string> nodeFeatures;
		};
		/// The facts of a graph kind ("graph", "tree"); none for other kinds.
		static std::optional<GraphFacts> graphFacts(const std::string& kind);

		/// Makes one data object per comma-separated kind, in order; "none" alone gives an empty
		/// list. Throws std::runtime_error for an unknown kind or one that cannot be made here.
		explicit DummyData(const std::string& shape);
		~DummyData();
		DummyData(const DummyData&) = delete;
		DummyData& operator=(const DummyData&) = delete;

		DataList list() const;
		/// The kinds as made, comma-separated ("none" for the empty list).
		std::string shape() const;

	private:
		std::vector<std::unique_ptr<Data>> m_data;
		std::vector<std::string> m_kinds;
	};
}

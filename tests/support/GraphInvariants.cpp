// GraphInvariants.cpp - checks the storage rules of a Graph and reports every broken one by node.
#include "tests/support/GraphInvariants.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>

namespace Tervanix
{
	namespace
	{
		/// Feature vectors compare bit for bit: a stored NaN equals the same stored NaN.
		bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
		{
			// The empty check keeps memcmp away from the data pointers of empty vectors. Unlike
			// ==, bit comparison makes a NaN equal to itself and tells 0.0 from -0.0.
			return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
		}

		bool sameEdge(const Graph::EdgeInfo& a, const Graph::EdgeInfo& b)
		{
			// Two edge copies match when their features are bit-identical and their properties
			// compare equal.
			return sameBits(a.features, b.features) && a.properties == b.properties;
		}

		/// Collects messages, keeping the report short for graphs that break a rule everywhere.
		class Report
		{
		public:
			void add(std::string message)
			{
				// Every message is counted, but only the first s_shown reach the text.
				if (m_count++ < s_shown)
					m_text += message + "\n";
			}

			std::string text() const
			{
				// With 15 messages the text holds 12 lines and then "... and 3 more".
				if (m_count > s_shown)
					return m_text + fmt::format("... and {} more\n", m_count - s_shown);
				return m_text;
			}

		private:
			static constexpr std::size_t s_shown = 12;
			std::size_t m_count = 0;
			std::string m_text;
		};
	}

	std::string graphInvariantViolations(const Graph& graph)
	{
		Report report;
		const bool directed = graph.type() == Graph::Type::Directed;
		const std::size_t nodeFeatures = graph.nodeFeatureDescriptors().size();
		const std::size_t edgeFeatures = graph.edgeFeatureDescriptors().size();
		const auto& nodes = graph.nodes();

		// Only the last id in the store's order is compared with maxNodeId.
		if (!nodes.empty() && nodes.rbegin()->first > graph.maxNodeId())
			report.add(fmt::format("node {} is above maxNodeId {}", nodes.rbegin()->first, graph.maxNodeId()));
		if (static_cast<std::size_t>(graph.numNodes()) != nodes.size())
			report.add(fmt::format("numNodes() is {} for {} stored nodes", graph.numNodes(), nodes.size()));

		for (const auto& [id, node] : nodes)
		{
			// Every node must carry exactly one value per node descriptor.
			if (node.data.features.size() != nodeFeatures)
				report.add(fmt::format("node {} has {} feature values for {} node descriptors", id, node.data.features.size(), nodeFeatures));

			// An engaged entry holds an edge's data; an empty one is a marker.
			for (const auto& [neighbour, entry] : node.adjacency)
			{
				// Feature counts are checked before the self-loop branch, so self loops are
				// checked too.
				if (entry && entry->features.size() != edgeFeatures)
					report.add(fmt::format("entry {}->{} has {} feature values for {} edge descriptors", id, neighbour, entry->features.size(), edgeFeatures));

				// A self loop is its own back entry, so it needs no partner check; it only has to
				// be engaged.
				if (neighbour == id)
				{
					if (!entry)
						report.add(fmt::format("self loop on {} is a marker, not an edge", id));
					continue;
				}

				// An entry whose neighbour is missing, or that has no reverse entry, is reported
				// and skips the type checks, which need both sides.
				auto other = nodes.find(neighbour);
				if (other == nodes.end())
				{
					report.add(fmt::format("node {} has an entry for {}, which is not a node", id, neighbour));
					continue;
				}
				auto back = other->second.adjacency.find(id);
				if (back == other->second.adjacency.end())
				{
					report.add(fmt::format("node {} has an entry for {}, but {} has none for {}", id, neighbour, neighbour, id));
					continue;
				}

				// Undirected graphs keep an engaged copy on each side. The copies are compared
				// only when id < neighbour, so each differing pair is reported once, and a marker
				// on the far side is reported when the loop reaches that node. Directed pairs may
				// have both sides engaged.
				if (!directed)
				{
					if (!entry)
						report.add(fmt::format("undirected graph holds a marker at {}->{}", id, neighbour));
					else if (id < neighbour && back->second && !sameEdge(*entry, *back->second))
						report.add(fmt::format("the two copies of undirected edge {}-{} differ", id, neighbour));
				}
				else if (!entry && !back->second)
				{
					// A marker stands only for the edge arriving from the other side.
					report.add(fmt::format("entries {}->{} and {}->{} are both markers", id, neighbour, neighbour, id));
				}
			}
		}
		return report.text();
	}

	::testing::AssertionResult keepsGraphInvariants(const Graph& graph)
	{
		// Wraps the violation text; an empty text means success.
		std::string violations = graphInvariantViolations(graph);
		if (violations.empty())
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "graph breaks its storage rules:\n" << violations;
	}

	void expectGraphInvariants(const Graph& graph, SourceLocation where)
	{
		// where defaults to the caller's position, so the failure points at the test line rather
		// than here. The failure is non-fatal and the test goes on.
		const std::string violations = graphInvariantViolations(graph);
		if (!violations.empty())
			ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "graph breaks its storage rules:\n" << violations;
	}

	::testing::AssertionResult sameGraphContent(const Graph& expected, const Graph& actual)
	{
		auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
		if (expected.type() != actual.type())
			return fail(fmt::format("type {} != {}", static_cast<unsigned>(expected.type()), static_cast<unsigned>(actual.type())));
		if (expected.dimension() != actual.dimension())
			return fail(fmt::format("dimension {} != {}", static_cast<unsigned>(expected.dimension()), static_cast<unsigned>(actual.dimension())));
		// The cheap header fields are compared before any node, and the first difference ends the
		// comparison.
		if (expected.maxNodeId() != actual.maxNodeId())
			return fail(fmt::format("maxNodeId {} != {}", expected.maxNodeId(), actual.maxNodeId()));
		// Lists each descriptor as {"name", default} for the message.
		auto describe = [](const std::vector<Graph::FeatureDescriptor>& list) {
			std::string text;
			for (const auto& d : list)
				text += fmt::format("{{\"{}\", {}}} ", d.name, d.defaultValue);
			return text;
		};
		if (expected.nodeFeatureDescriptors() != actual.nodeFeatureDescriptors())
			return fail("node descriptors " + describe(expected.nodeFeatureDescriptors()) + "!= " + describe(actual.nodeFeatureDescriptors()));
		if (expected.edgeFeatureDescriptors() != actual.edgeFeatureDescriptors())
			return fail("edge descriptors " + describe(expected.edgeFeatureDescriptors()) + "!= " + describe(actual.edgeFeatureDescriptors()));
		// Equal node counts let the walk below advance a in step with e without checking a against
		// its own end, provided each graph's stored node count matches numNodes().
		if (expected.numNodes() != actual.numNodes())
			return fail(fmt::format("{} nodes != {} nodes", expected.numNodes(), actual.numNodes()));

		auto e = expected.nodes().begin();
		auto a = actual.nodes().begin();
		for (; e != expected.nodes().end(); ++e, ++a)
		{
			// Both stores are walked in their own order, so the same ids must appear in the same
			// sequence.
			if (e->first != a->first)
				return fail(fmt::format("node id {} != {}", e->first, a->first));
			const Graph::NodeInfo& en = e->second.data;
			const Graph::NodeInfo& an = a->second.data;
			if (en.position != an.position)
				return fail(fmt::format("node {}: position ({}, {}, {}) != ({}, {}, {})", e->first, en.position.x(), en.position.y(), en.position.z(), an.position.x(), an.position.y(), an.position.z()));
			if (!sameBits(en.features, an.features))
				return fail(fmt::format("node {}: features [{}] != [{}]", e->first, fmt::join(en.features, ", "), fmt::join(an.features, ", ")));
			if (en.properties != an.properties)
				return fail(fmt::format("node {}: properties differ", e->first));
			// Equal adjacency sizes likewise let the inner walk step ae along with ee.
			if (e->second.adjacency.size() != a->second.adjacency.size())
				return fail(fmt::format("node {}: {} adjacency entries != {}", e->first, e->second.adjacency.size(), a->second.adjacency.size()));
			auto ee = e->second.adjacency.begin();
			auto ae = a->second.adjacency.begin();
			for (; ee != e->second.adjacency.end(); ++ee, ++ae)
			{
				const std::string where = fmt::format("entry {}->{}", e->first, ee->first);
				if (ee->first != ae->first)
					return fail(fmt::format("{}: found neighbour {} instead", where, ae->first));
				// A marker on one side and an edge on the other already differ, before any values
				// are compared.
				if (ee->second.has_value() != ae->second.has_value())
					return fail(fmt::format("{}: {} != {}", where, ee->second ? "edge" : "marker", ae->second ? "edge" : "marker"));
				// Two markers match, with nothing more to compare.
				if (!ee->second)
					continue;
				if (!sameBits(ee->second->features, ae->second->features))
					return fail(fmt::format("{}: features [{}] != [{}]", where, fmt::join(ee->second->features, ", "), fmt::join(ae->second->features, ", ")));
				if (ee->second->properties != ae->second->properties)
					return fail(where + ": properties differ");
			}
		}
		return ::testing::AssertionSuccess();
	}
}

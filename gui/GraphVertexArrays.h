// GraphVertexArrays.h - the point and line vertex arrays that GlGraph draws, filled from a graph in
// parallel node ranges and kept between draws.
#pragma once

#include "graph/Graph.h"
#include "graph/NodeNumbering.h"
#include "gui/GraphDataController.h"

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace Tervanix
{
	namespace detail
	{
		/// The vertices of a graph's nodes (points) and edges (lines with optional arrowheads).
		/// One ascending walk over the nodes takes their references and copies their positions
		/// into an array by index (the graph's NodeNumbering), where the far ends of the edges are
		/// read; ranges of nodes then count their vertices and write them, in parallel for large
		/// graphs, straight to their place, so the arrays come out as from a plain walk: nodes in
		/// ascending id, edges as Graph::forEachEdge gives them. The storage is kept from one build
		/// to the next (more than about four times the need is let go), so redrawing a graph
		/// allocates nothing.
		class GraphVertexArrays
		{
		public:
			/// Positions (graph coordinates) and RGBA colours, one of each per vertex.
			struct Arrays
			{
				std::vector<Eigen::Vector3d> positions;
				std::vector<Eigen::Vector4f> colors;
			};

			/// What the vertices are made of.
			struct Settings
			{
				bool points = false;
				/// Leaves out nodes with exactly two neighbours other than themselves.
				bool onlyNontrivialNodes = false;
				/// Replaced by a node's "color" property.
				Eigen::Vector4f pointColor = Eigen::Vector4f::Zero();

				bool lines = false;
				/// Replaced by an edge's "color" property; used when no feature colours the lines.
				Eigen::Vector4f lineColor = Eigen::Vector4f::Zero();
				/// Four more vertices per edge: the arrowhead at its second node, in the plane
				/// across `viewDirection`.
				bool arrows = false;
				Eigen::Vector3d viewDirection = Eigen::Vector3d::UnitZ();
				/// Colours both ends by this edge feature when 0 or more; otherwise, by the node
				/// feature when that is 0 or more.
				int edgeFeature = -1;
				int nodeFeature = -1;
				/// Asked once per build, and only when a feature colours at least one vertex.
				std::function<const GraphDataController::FeatureColorMapper&()> mapper;

				/// Points and lines (arrowheads included) at z = 0.
				bool flat = false;
			};

			/// Graphs of more than `nodesPerRange` nodes are split into ranges of that many.
			explicit GraphVertexArrays(std::size_t nodesPerRange = 8192);

			/// Refills both arrays from the graph; what the settings leave out comes out empty.
			/// Throws std::out_of_range("map::at"), as the graph's walks do, for an entry whose
			/// neighbour is not a node.
			void build(const Graph& graph, const Settings& settings);

			const Arrays& points() const { return m_points; }

			/// Whether a node is drawn: always, or with `onlyNontrivialNodes` unless it has exactly
			/// two neighbours other than itself (a chain node).
			static bool isDrawnNode(unsigned long id, const Graph::Adjacency& adjacency, bool onlyNontrivialNodes);
			const Arrays& lines() const { return m_lines; }

		private:
			/// isDrawnNode for the node's `entries` entries from `entry` on.
			static bool isDrawnNode(unsigned long id, Graph::Adjacency::const_iterator entry, std::size_t entries, bool onlyNontrivialNodes);
			/// Nodes [first, end), and where their vertices go in the joined arrays.
			struct Range
			{
				std::size_t first = 0;
				std::size_t end = 0;
				std::size_t points = 0;
				std::size_t lineVertices = 0;
				std::size_t pointsAt = 0;
				std::size_t linesAt = 0;
			};

			/// Both arrays to that size, letting go of storage far beyond it.
			static void resize(Arrays& arrays, std::size_t size);

			std::size_t m_nodesPerRange;
			/// By node index (the numbering's): id, first entry and entry count, position, point
			/// colour and, when a node feature colours the lines, its value.
			std::vector<unsigned long> m_ids;
			std::vector<Graph::Adjacency::const_iterator> m_firstEntries;
			std::vector<std::size_t> m_entryCounts;
			std::vector<Eigen::Vector3d> m_positions;
			std::vector<Eigen::Vector4f> m_pointColors;
			std::vector<double> m_nodeValues;
			NodeNumbering m_numbering;
			std::vector<Range> m_ranges;
			Arrays m_points;
			Arrays m_lines;
		};
	}
}

// GlGraph.h - the GL object that draws one graph by the display options it carries
// (graph/GraphDisplayOptions.h); the drawing is in gui/GlGraphRendering.cpp.
#pragma once

#include "graph/GraphDisplayOptions.h"
#include "sdk/gl/scene/GlObject.h"

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <string>

namespace Tervanix
{
	class Graph;

	namespace GL
	{
		class VertexBuffer;
		class ViewState;
	}

	/// Draws a graph in a view: nodes as smoothed points, edges as lines (coloured by a feature
	/// when one is chosen, with arrowheads for directed graphs), an edge feature as rings around
	/// the edges, value and node index labels. Everything is read from the graph's display
	/// options and rebuilt on every draw; the graph is not owned. Its connections to the graph
	/// (matrix and deletion) are held by the object's own receiver and end with it.
	class GlGraph : public GlObject
	{
	public:
		/// How a graph is drawn; attached to every graph by the data model.
		using DisplayOptions = GraphDisplayOptions;

		/// No graph, visible; makes the three vertex buffers and uploads the unit ring (a GL context
		/// must be current).
		GlGraph();
		explicit GlGraph(const Graph* graph);
		~GlGraph() override;

		/// Attaches a graph (null detaches): the object follows its matrix and detaches itself when
		/// the graph is deleted.
		void setGraph(const Graph* graph);
		const Graph* graph() const { return m_graph; }

		void draw(const GlView& view) override;
		/// The graph's world bounds; an empty box without a graph.
		Geometry::AlignedBox bounds() const override;
		std::string typeName() const override;

		/// Draws a text `pixelOffset` pixels to the right of and above the world point.
		void renderLabel(const GL::ViewState& viewState, const Eigen::Vector3d& position, const std::string& text, double pixelOffset);

		/// Vertices uploaded by the last draw (points, lines) and rings drawn, for tests and benchmarks.
		struct DrawStatistics
		{
			std::size_t points = 0;
			std::size_t lineVertices = 0;
			std::size_t circles = 0;
			std::size_t labels = 0;
		};
		const DrawStatistics& lastDraw() const { return m_lastDraw; }

	private:
		const Graph* m_graph = nullptr;
		std::unique_ptr<GL::VertexBuffer> m_lineBuffer;
		std::unique_ptr<GL::VertexBuffer> m_pointBuffer;
		std::unique_ptr<GL::VertexBuffer> m_circleBuffer;
		DrawStatistics m_lastDraw;
	};
}

// SingleSelection.h - the base of tools that act on the node under the cursor: finds it at every
// mouse event and marks it with a green point.
#pragma once

#include "gui/GraphManipulator.h"
#include "sdk/gl/scene/GlPoint.h"

#include <optional>

namespace Tervanix
{
	class DisplayWidgetMulti;

	class SingleSelection : public GraphManipulator::Interaction
	{
	public:
		/// The marker is shown in every view of the widget until a graph is set, then in the views
		/// in which that graph is edited.
		explicit SingleSelection(DisplayWidgetMulti& widget);
		/// Without views: the marker is kept but shown nowhere (scripted editing, tests).
		SingleSelection();
		~SingleSelection() override;

		/// Updates the hovered node and the marker; never uses the event.
		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		void cleanVisualizations() override;
		void setGraph(Graph* graph) override;
		void graphDeleted() override;

		/// The node under the cursor: the 2-D or 3-D test by the graph's dimension.
		std::optional<unsigned long> hitTestNodes(const QPoint& pixel, const GL::ViewState& view) const;
		/// Flat graphs: among the nodes that the view draws (detail::DrawnNodes), the one nearest
		/// to the cursor point (depth 0.5) is taken when it lies in the square of half-width
		/// pickRadius diagonal pixel steps around the cursor, in the view plane; a farther node is
		/// never tried.
		std::optional<unsigned long> hitTestNodes2D(const QPoint& pixel, const GL::ViewState& view) const;
		/// 3-D graphs: among the nodes that the view draws (detail::DrawnNodes) less than
		/// pickRadius diagonal pixel steps from the cursor on screen (in window pixels at the
		/// node), those within stackedWithin pixels of the nearest one lie under the same spot;
		/// of these the one nearest the slice shown wins (in a slice view), then the nearest on
		/// screen, then the lowest id.
		std::optional<unsigned long> hitTestNodes3D(const QPoint& pixel, const GL::ViewState& view) const;

		const std::optional<unsigned long>& hoveredNode() const { return m_hoveredNode; }
		const GlPoint& marker() const { return m_marker; }

		/// Hit-test tolerance in pixels.
		static constexpr double pickRadius = 8.0;
		/// Nodes this many pixels or less farther from the cursor than the nearest one are stacked
		/// with it.
		static constexpr double stackedWithin = 1.0;

	protected:
		std::optional<unsigned long> m_hoveredNode;
		GlPoint m_marker;
		DisplayWidgetMulti* m_widget = nullptr;
	};
}

// NodesWithinRadiusInteraction.h - the base of tools that act on every node inside a circular
// cursor of a radius in pixels (Control and the wheel change it).
#pragma once

#include "gui/GraphManipulator.h"
#include "sdk/gl/scene/GlCircle.h"

#include <vector>

namespace Tervanix
{
	class DisplayWidgetMulti;

	class NodesWithinRadiusInteraction : public GraphManipulator::Interaction
	{
	public:
		/// The circle is shown in the widget's views in which the graph is edited (see setGraph).
		explicit NodesWithinRadiusInteraction(DisplayWidgetMulti& widget);
		/// Without views (scripted editing, tests).
		NodesWithinRadiusInteraction();
		~NodesWithinRadiusInteraction() override;

		/// Control-wheel: the radius steps by 3 % of its range; other mouse events in mode Passive
		/// move the circle and collect the nodes inside it. Uses only the Control-wheel.
		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		/// Hides the circle; the collected nodes stay.
		void cleanVisualizations() override;
		/// Moves the circle into the views that suit the graph's dimension.
		void setGraph(Graph* graph) override;

		/// The nodes, ascending, inside the circle as the user sees it: nodes that the view draws
		/// (detail::DrawnNodes) less than radius pixels from the cursor on screen.
		std::vector<unsigned long> hitTestNodes(const QPoint& pixel, const GL::ViewState& view) const;
		std::vector<unsigned long> hitTestNodes2D(const QPoint& pixel, const GL::ViewState& view) const;
		std::vector<unsigned long> hitTestNodes3D(const QPoint& pixel, const GL::ViewState& view) const;

		double radius() const { return m_radius; }
		/// Clamped to the range of the wheel.
		void setRadius(double radius);
		const std::vector<unsigned long>& collectedNodes() const { return m_collectedNodes; }
		const GlCircle& circle() const { return m_circle; }

		static constexpr double maximumRadius = 100.0;
		static constexpr double minimumRadius = 1.0;

	protected:
		std::vector<unsigned long> m_collectedNodes;
		GlCircle m_circle;
		DisplayWidgetMulti* m_widget = nullptr;
		double m_radius = 50.0;

	private:
		std::vector<unsigned long> drawnNodesWithin(const QPoint& pixel, const GL::ViewState& view) const;
	};

	/// Drags every node inside the circle: the left press takes them, moves shift them by the
	/// cursor's displacement, the release drops them.
	class MoveNodesInteraction : public NodesWithinRadiusInteraction
	{
	public:
		using NodesWithinRadiusInteraction::NodesWithinRadiusInteraction;
		~MoveNodesInteraction() override;

		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		std::string name() const override { return "Move Multiple"; }
		void graphDeleted() override;

		const std::vector<unsigned long>& draggedNodes() const { return m_draggedNodes; }

	private:
		Eigen::Vector3d m_startPoint = Eigen::Vector3d::Zero();
		std::vector<unsigned long> m_draggedNodes;
		std::vector<Eigen::Vector3d> m_startPositions;
	};

	/// Deletes the nodes that were inside the circle at the last mouse event when Delete is pressed.
	class DeleteNodesInteraction : public NodesWithinRadiusInteraction
	{
	public:
		using NodesWithinRadiusInteraction::NodesWithinRadiusInteraction;
		~DeleteNodesInteraction() override;

		bool viewEvent(QEvent* event, const GL::ViewState& view) override;
		std::string name() const override { return "Delete"; }
		void graphDeleted() override;

		const std::vector<unsigned long>& pendingNodes() const { return m_pendingNodes; }

	private:
		std::vector<unsigned long> m_pendingNodes;
	};
}

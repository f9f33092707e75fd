// DrawGraphController.h - the panel of "Draw or edit Graph": installs the graph manipulator with
// the four editing tools in the display's views for as long as it lives.
#pragma once

#include "gui/GraphManipulator.h"
#include "sdk/core/Signal.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/scene/InteractiveObject.h"

#include <map>
#include <memory>
#include <string>

namespace Tervanix
{
	class DrawGraphAlgorithm;
	class GlGraph;
	class Graph;

	class DrawGraphController : public DefaultAlgorithmController
	{
		Q_OBJECT

	public:
		explicit DrawGraphController(DrawGraphAlgorithm* algorithm);
		/// Takes the tools out of the views; a preview node still in the graph goes with them.
		~DrawGraphController() override;

		/// Editing a selected graph starts at once (no panel); a new graph gets the panel with
		/// "dimensions", "type" and the compute button.
		void init() override;
		/// Keeps the first graph of the output, installs the tools on it with "Draw" Active, and
		/// hands on only that graph.
		OwningDataList postprocessOutput(OwningDataList output) override;
		/// Makes the manipulator and the tools for the edited graph and installs them in the views
		/// (the first flat view for a flat graph, the first view group for a 3-D one).
		void addManipulator();

		/// The edited graph; null before there is one and after it was deleted.
		Graph* graph() const { return m_graph; }
		/// The tools by key: "Draw", "Move Single", "Move Multiple", "Delete Multiple".
		const std::map<std::string, std::shared_ptr<GraphManipulator::Interaction>>& interactions() const { return m_interactions; }
		GraphManipulator::Interaction* interaction(const std::string& key) const;
		InteractiveObject* interactiveObject() const { return m_interactiveObject.get(); }

	public slots:
		/// Computes, then hides the compute button: the controller makes at most one graph.
		void onCompute() override;

	private:
		void setGraph(Graph* graph);
		void uninstall();

		std::map<std::string, std::shared_ptr<GraphManipulator::Interaction>> m_interactions;
		DrawGraphAlgorithm* m_algorithm;
		Graph* m_graph = nullptr;
		std::unique_ptr<Interactive<GlGraph, GraphManipulator>> m_interactiveObject;
		SignalReceiver m_graphReceiver;
	};
}

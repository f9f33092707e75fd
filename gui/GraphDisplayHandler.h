// GraphDisplayHandler.h - shows graphs in the host's views: one GlGraph per shown graph, added to
// every view that shows it, and the display-options panel for a shown graph.
#pragma once

#include "sdk/lib/DataDisplayHandler.h"

#include <map>
#include <memory>
#include <set>

namespace Tervanix
{
	class GlGraph;

	class GraphDisplayHandler : public DataDisplayHandler
	{
	public:
		struct GraphVisualisation
		{
			std::set<GUI::View*> views;
			std::unique_ptr<GlGraph> glGraph;
		};

		GraphDisplayHandler();
		~GraphDisplayHandler() override;

		/// True exactly for graphs.
		bool handlesType(const Data* data) const override;
		/// Flat graphs go into slice views of flat data, 3-D graphs into 3-D views and slice views
		/// of volume data.
		bool canBeShownInView(const Data* data, const GUI::View& view) const override;
		void show(Data* data, GUI::View& view) override;
		void hide(Data* data, GUI::View& view) override;
		void onViewDeleted(GUI::View& view) override;
		QWidget* createDisplayOptionsWidget(Data* data, GUI::DisplayBase& display, GUI::View& view) const override;

		/// The renderer of a shown graph, or null.
		GlGraph* glGraph(const Data* data) const;
		const std::map<const Data*, GraphVisualisation>& visualisations() const { return m_visualisations; }

	private:
		std::map<const Data*, GraphVisualisation> m_visualisations;
	};
}

// DataDisplayHandler.h - shows one type of data in the host's views; made by the display-handler
// factory from the creation function a plug-in registered.
#pragma once

#include <string>

class QWidget;

namespace Tervanix
{
	class Data;

	namespace GUI
	{
		class View;
		class DisplayBase;
	}

	class DataDisplayHandler
	{
	public:
		DataDisplayHandler() = default;
		DataDisplayHandler(const DataDisplayHandler&) = delete;
		DataDisplayHandler& operator=(const DataDisplayHandler&) = delete;
		virtual ~DataDisplayHandler();

		/// True when this handler shows data of this type; null is never handled.
		virtual bool handlesType(const Data* data) const = 0;
		/// True when the data may be shown in this view; by default never.
		virtual bool canBeShownInView(const Data* data, const GUI::View& view) const;
		/// Shows the data in the view / takes it out again; by default nothing happens.
		virtual void show(Data* data, GUI::View& view);
		virtual void hide(Data* data, GUI::View& view);
		/// The view is about to go; the handler forgets it.
		virtual void onViewDeleted(GUI::View& view);
		/// A widget editing how the data is shown, owned by the caller; none by default.
		virtual QWidget* createDisplayOptionsWidget(Data* data, GUI::DisplayBase& display, GUI::View& view) const;

		bool handles(const Data& data) const { return handlesType(&data); }

		/// The name the handler was registered under (set by the factory that made it).
		const std::string& name() const { return m_name; }
		void setName(const std::string& name) { m_name = name; }

	private:
		std::string m_name;
	};
}

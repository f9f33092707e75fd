// PropertiesWidget.h - the host's generic editor of a property set: one labelled row per
// parameter, the editor chosen by the value type and type hint, rows hidden by the attribute
// "hidden" = "true".
#pragma once

#include "sdk/core/Properties.h"

#include <QWidget>

#include <string>
#include <vector>

class QFormLayout;

namespace Tervanix
{
	class PropertiesWidget : public QWidget
	{
		Q_OBJECT

	public:
		/// Type hints the editor knows.
		enum TypeHint : int
		{
			ColorHint = 7,		  ///< four numbers 0 to 1 (red, green, blue, alpha)
			EnumerationHint = 8,  ///< an integer chosen by label from the attribute "values"
			NameChoiceHint = 137, ///< a text chosen from the attribute "values" (or none)
		};

		explicit PropertiesWidget(QWidget* parent = nullptr);
		~PropertiesWidget() override;

		/// Labels show camel-case names as separate words ("drawPoints" as "Draw points").
		void setSplitCamelCase(bool split);
		bool splitCamelCase() const { return m_splitCamelCase; }

		/// Shows the parameters of the set (nested sets are left out); null shows nothing. Rows are
		/// kept and refilled when the parameter names and types are unchanged.
		virtual void load(const Properties* properties);
		/// Writes every shown value under its parameter name, with its type hint and attributes.
		virtual void store(Properties* properties) const;

		/// The row's editor of a parameter, or null (for tests and tools).
		QWidget* editor(const std::string& name) const;
		/// True when the parameter's row is shown.
		bool isRowVisible(const std::string& name) const;
		std::vector<std::string> parameterNames() const;

	signals:
		/// The user changed a value.
		void parameterChanged(const QString& name);

	private:
		struct Row;
		void rebuild(const Properties& properties);
		void fill(Row& row, const Properties::Param& param);
		QWidget* makeEditor(Row& row, const Properties::Param& param);
		QString labelFor(const std::string& name) const;

		QFormLayout* m_layout;
		std::vector<Row*> m_rows;
		bool m_splitCamelCase = false;
	};
}

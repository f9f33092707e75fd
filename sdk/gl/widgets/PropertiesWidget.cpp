// PropertiesWidget.cpp - rows of Qt editors bound to parameter records.
#include "sdk/gl/widgets/PropertiesWidget.h"

#include "sdk/core/StringUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>
#include <variant>

namespace Tervanix
{
	// Rows are allocated on the heap and owned through m_rows. The destructor and rebuild delete
	// them. Their widgets belong to this widget as Qt children.
	struct PropertiesWidget::Row
	{
		Properties::Param param;	// the record as loaded: type, hint and attributes
		QLabel* label = nullptr;
		QWidget* editor = nullptr;
		std::vector<QDoubleSpinBox*> channels;	// colour editors
		std::vector<std::string> choices;		// labels of enumerations and name choices
	};

	namespace
	{
		// Returns the first attribute with the key, or an empty string when there is none.
		std::string attributeOf(const Properties::Param& p, const std::string& key)
		{
			for (const auto& a : p.attributes)
				if (a.key == key)
					return a.value;
			return {};
		}

		std::vector<std::string> choicesOf(const Properties::Param& p)
		{
			// Splits the "values" attribute at commas, trimming each piece and dropping empty
			// ones: "a, b,,c" gives a, b and c.
			return String::split(attributeOf(p, "values"), ",", String::Trim | String::SkipEmpty);
		}

		bool hiddenByAttribute(const Properties::Param& p)
		{
			// Only the exact text "true" hides a row.
			return attributeOf(p, "hidden") == "true";
		}

	}

	PropertiesWidget::PropertiesWidget(QWidget* parent)
		: QWidget(parent)
		, m_layout(new QFormLayout(this))
	{
		m_layout->setContentsMargins(0, 0, 0, 0);
	}

	PropertiesWidget::~PropertiesWidget()
	{
		// Only the Row records are freed here; the label and editor widgets are deleted with their
		// Qt parent.
		for (Row* row : m_rows)
			delete row;
	}

	void PropertiesWidget::setSplitCamelCase(bool split)
	{
		if (m_splitCamelCase == split)
			return;
		m_splitCamelCase = split;
		for (Row* row : m_rows)
			row->label->setText(labelFor(row->param.name));
	}

	QString PropertiesWidget::labelFor(const std::string& name) const
	{
		// The words after the first are lowercased unless their second letter is a capital. So the
		// words max, Iter and Count become "Max iter count", while RGB keeps its capitals.
		if (!m_splitCamelCase)
			return QString::fromStdString(name);
		std::string text;
		for (const std::string& word : String::splitCamelCase(name))
		{
			std::string w = word;
			// Later words in lower case unless they are acronyms.
			if (!text.empty() && w.size() > 1 && !(w[1] >= 'A' && w[1] <= 'Z'))
				w[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
			text += text.empty() ? "" : " ";
			text += w;
		}
		if (!text.empty())
			text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
		return QString::fromStdString(text);
	}

	void PropertiesWidget::load(const Properties* properties)
	{
		// A null record is treated as an empty one, which rebuilds the form with no rows if any
		// were shown.
		static const Properties empty;
		const Properties& p = properties ? *properties : empty;
		// The editors are reused only when each row matches in order: name, type, value
		// alternative and choices. Any difference rebuilds every row.
		bool same = m_rows.size() == p.params().size();
		for (std::size_t i = 0; same && i < m_rows.size(); ++i)
		{
			const Properties::Param& a = m_rows[i]->param;
			const Properties::Param& b = p.params()[i];
			same = a.name == b.name && a.type == b.type && a.value.index() == b.value.index() && choicesOf(a) == choicesOf(b);
		}
		if (!same)
		{
			rebuild(p);
			return;
		}
		for (std::size_t i = 0; i < m_rows.size(); ++i)
			fill(*m_rows[i], p.params()[i]);
	}

	void PropertiesWidget::rebuild(const Properties& properties)
	{
		// Old editors may be the sender of the signal that led here: they go once control returns.
		for (Row* row : m_rows)
		{
			// Hidden and taken out of the layout now, so they vanish at once, even though their
			// deletion waits for the event loop.
			row->label->hide();
			row->editor->hide();
			m_layout->removeWidget(row->label);
			m_layout->removeWidget(row->editor);
			row->label->deleteLater();
			row->editor->deleteLater();
			delete row;
		}
		m_rows.clear();
		// Clears any rows the form layout still keeps after the widgets were taken out.
		while (m_layout->rowCount() > 0)
			m_layout->removeRow(0);
		for (const Properties::Param& param : properties.params())
		{
			auto* row = new Row;
			row->param = param;
			row->label = new QLabel(labelFor(param.name), this);
			row->editor = makeEditor(*row, param);
			// The parameter name becomes the editor's object name, so it can be found by name.
			row->editor->setObjectName(QString::fromStdString(param.name));
			m_layout->addRow(row->label, row->editor);
			m_rows.push_back(row);
			fill(*row, param);
		}
	}

	QWidget* PropertiesWidget::makeEditor(Row& row, const Properties::Param& param)
	{
		const QString name = QString::fromStdString(param.name);
		// The name is captured by copy for the editor's lifetime. fill blocks signals, so loading
		// values does not emit this.
		auto changed = [this, name] { emit parameterChanged(name); };
		const auto& v = param.value;
		// Enumerations get a combo box only when their value is an int. Name choices get one
		// whatever their value type.
		if ((param.type == EnumerationHint && std::holds_alternative<int>(v)) || param.type == NameChoiceHint)
		{
			auto* box = new QComboBox(this);
			row.choices = choicesOf(param);
			if (param.type == NameChoiceHint)
				box->addItem(QString());	// no name chosen
			for (const std::string& c : row.choices)
				box->addItem(QString::fromStdString(c));
			connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, changed);
			return box;
		}
		if (std::holds_alternative<bool>(v))
		{
			auto* box = new QCheckBox(this);
			connect(box, &QCheckBox::toggled, this, changed);
			return box;
		}
		if (std::holds_alternative<int>(v) || std::holds_alternative<unsigned long>(v) || std::holds_alternative<std::optional<int>>(v))
		{
			auto* box = new QSpinBox(this);
			// QSpinBox holds an int, so all three integer kinds share the int range, and unsigned
			// values start at 0.
			box->setRange(std::holds_alternative<unsigned long>(v) ? 0 : std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max());
			connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
			return box;
		}
		if (std::holds_alternative<double>(v) || std::holds_alternative<float>(v))
		{
			auto* box = new QDoubleSpinBox(this);
			// QDoubleSpinBox clamps to this range and rounds to 3 decimals, so loaded values
			// outside them are shown changed.
			box->setRange(-1e9, 1e9);
			box->setDecimals(3);
			connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
			return box;
		}
		if (std::holds_alternative<Eigen::Vector4d>(v))
		{
			auto* editor = new QWidget(this);
			auto* layout = new QHBoxLayout(editor);
			layout->setContentsMargins(0, 0, 0, 0);
			for (int i = 0; i < 4; ++i)
			{
				auto* box = new QDoubleSpinBox(editor);
				// Colour channels are limited to 0..1; other four-component values allow ±1e9.
				box->setRange(param.type == ColorHint ? 0.0 : -1e9, param.type == ColorHint ? 1.0 : 1e9);
				box->setDecimals(3);
				box->setSingleStep(0.05);
				box->setToolTip(QStringList{"red", "green", "blue", "alpha"}[i]);
				layout->addWidget(box);
				row.channels.push_back(box);
				connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
			}
			return editor;
		}
		// Every remaining value type is edited as text and reports a change only when editing
		// finishes.
		auto* edit = new QLineEdit(this);
		connect(edit, &QLineEdit::editingFinished, this, changed);
		return edit;
	}

	void PropertiesWidget::fill(Row& row, const Properties::Param& param)
	{
		row.param = param;
		const bool hidden = hiddenByAttribute(param);
		row.label->setVisible(!hidden);
		row.editor->setVisible(!hidden);
		const auto& v = param.value;
		// This blocks only the editor widget itself; the colour channels are separate spin boxes,
		// so they get blockers of their own below.
		QSignalBlocker block(row.editor);
		if (auto* box = qobject_cast<QComboBox*>(row.editor))
		{
			if (param.type == NameChoiceHint)
			{
				std::string text;
				PropertiesDetail::convert(v, text);
				// Text with no match, including empty text, selects the empty item at index 0. If
				// a choice appears twice, the last match wins.
				int index = 0;
				for (std::size_t i = 0; i < row.choices.size(); ++i)
					if (row.choices[i] == text)
						index = static_cast<int>(i) + 1;
				box->setCurrentIndex(index);
			}
			else
			{
				int index = 0;
				PropertiesDetail::convert(v, index);
				// An enumeration value outside the items leaves the combo with no selection (-1).
				box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
			}
		}
		else if (auto* check = qobject_cast<QCheckBox*>(row.editor))
		{
			bool b = false;
			PropertiesDetail::convert(v, b);
			check->setChecked(b);
		}
		else if (auto* spin = qobject_cast<QSpinBox*>(row.editor))
		{
			int i = 0;
			PropertiesDetail::convert(v, i);
			spin->setValue(i);
		}
		else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(row.editor))
		{
			double d = 0;
			PropertiesDetail::convert(v, d);
			dspin->setValue(d);
		}
		else if (!row.channels.empty())
		{
			Eigen::Vector4d c = Eigen::Vector4d::Zero();
			PropertiesDetail::convert(v, c);
			for (int i = 0; i < 4; ++i)
			{
				QSignalBlocker channelBlock(row.channels[static_cast<std::size_t>(i)]);
				row.channels[static_cast<std::size_t>(i)]->setValue(c[i]);
			}
		}
		else if (auto* edit = qobject_cast<QLineEdit*>(row.editor))
		{
			std::string text;
			PropertiesDetail::convert(v, text);
			edit->setText(QString::fromStdString(text));
		}
	}

	void PropertiesWidget::store(Properties* properties) const
	{
		if (!properties)
			return;
		for (const Row* row : m_rows)
		{
			const Properties::Param& p = row->param;
			// Writing starts from the loaded value, so a row whose editor is of no known kind
			// writes its loaded value back unchanged.
			PropertiesDetail::Value value = p.value;
			if (auto* box = qobject_cast<QComboBox*>(row->editor))
			{
				if (p.type == NameChoiceHint)
				{
					const int i = box->currentIndex();
					// Index 0 means no name: optional-string parameters store an empty optional,
					// and other types store empty text.
					const std::string text = i > 0 ? row->choices[static_cast<std::size_t>(i - 1)] : std::string();
					if (std::holds_alternative<std::optional<std::string>>(p.value))
						value = i > 0 ? std::optional<std::string>(text) : std::optional<std::string>();
					else
						value = text;
				}
				else
					value = box->currentIndex();
			}
			else if (auto* check = qobject_cast<QCheckBox*>(row->editor))
				value = check->isChecked();
			else if (auto* spin = qobject_cast<QSpinBox*>(row->editor))
			{
				// Each alternative is written back as the same variant kind it was loaded as; the
				// spin box range keeps unsigned values from going negative.
				if (std::holds_alternative<unsigned long>(p.value))
					value = static_cast<unsigned long>(spin->value());
				else if (std::holds_alternative<std::optional<int>>(p.value))
					value = std::optional<int>(spin->value());
				else
					value = spin->value();
			}
			else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(row->editor))
			{
				if (std::holds_alternative<float>(p.value))
					value = static_cast<float>(dspin->value());
				else
					value = dspin->value();
			}
			else if (!row->channels.empty())
				value = Eigen::Vector4d(row->channels[0]->value(), row->channels[1]->value(), row->channels[2]->value(), row->channels[3]->value());
			else if (auto* edit = qobject_cast<QLineEdit*>(row->editor))
			{
				const std::string text = edit->text().toStdString();
				// An empty line edit stores an empty optional for optional strings, and empty text
				// otherwise.
				if (std::holds_alternative<std::optional<std::string>>(p.value))
					value = text.empty() ? std::optional<std::string>() : std::optional<std::string>(text);
				else
					value = text;
			}
			// The default value and attributes go back as loaded; the type is written only when it
			// is nonzero.
			properties->setValue(p.name, value, p.defaultValue);
			if (p.type != 0)
				properties->setParamType(p.name, p.type);
			properties->setParamAttributes(p.name, p.attributes);
		}
	}

	// Returns the editor of the first row with that name, or null when no row has it.
	QWidget* PropertiesWidget::editor(const std::string& name) const
	{
		for (const Row* row : m_rows)
			if (row->param.name == name)
				return row->editor;
		return nullptr;
	}

	bool PropertiesWidget::isRowVisible(const std::string& name) const
	{
		// Visibility follows the hidden attribute of the stored record, not the widget's current
		// state; an unknown name gives false.
		for (const Row* row : m_rows)
			if (row->param.name == name)
				return !hiddenByAttribute(row->param);
		return false;
	}

	std::vector<std::string> PropertiesWidget::parameterNames() const
	{
		std::vector<std::string> names;
		for (const Row* row : m_rows)
			names.push_back(row->param.name);
		return names;
	}
}

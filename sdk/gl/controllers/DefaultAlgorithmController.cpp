// DefaultAlgorithmController.cpp - the generic algorithm panel: editors built from the algorithm's
// configuration, written back through configure(), and the compute button.
#include "sdk/gl/controllers/DefaultAlgorithmController.h"

#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/Algorithm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>
#include <climits>
#include <cstdio>
#include <exception>

namespace Tervanix
{
	namespace
	{
		// The alternatives of PropertiesDetail::Value, by index.
		enum ValueIndex : std::size_t
		{
			// These numbers are compared with Value::index() when editors are chosen, filled and
			// read, so they must stay in the variant's declaration order.
			IntValue = 0,
			UnsignedLongValue = 1,
			DoubleValue = 2,
			FloatValue = 3,
			BoolValue = 4,
			StringValue = 5,
			OptionalIntValue = 6,
			OptionalStringValue = 7,
			Vector4dValue = 8,
		};

		// Splits the parameter's "values" attribute at commas into combo-box labels, with the Trim
		// option applied to the parts. Without the attribute the result is empty and addRow picks
		// another editor. Example: "Fast, Exact" gives "Fast" and "Exact".
		std::vector<std::string> enumerationLabels(const Properties& configuration, const std::string& name)
		{
			const std::optional<std::string> values = configuration.paramAttribute(name, "values");
			if (!values)
				return {};
			return String::split(*values, ",", String::Trim);
		}

		// Reads a "min" or "max" style attribute as a double. The trimmed text must parse
		// completely, so "5px" stops after 5 and yields nullopt, and the caller falls back to its
		// default range.
		std::optional<double> numberAttribute(const Properties& configuration, const std::string& name, const std::string& key)
		{
			const std::optional<std::string> text = configuration.paramAttribute(name, key);
			if (!text)
				return std::nullopt;
			const std::string trimmed = String::trimCopy(*text);
			double value = 0.0;
			const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
			if (error != std::errc() || end != trimmed.data() + trimmed.size())
				return std::nullopt;
			return value;
		}

		// Whole-text parse for integers and doubles. Surrounding blanks are trimmed, empty text
		// fails, and any leftover character fails, so " 42 " gives 42 but "42a" gives false. For
		// unsigned long a leading minus also fails.
		template <typename T>
		bool parseWhole(const std::string& text, T& value)
		{
			const std::string trimmed = String::trimCopy(text);
			if (trimmed.empty())
				return false;
			const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
			return error == std::errc() && end == trimmed.data() + trimmed.size();
		}

		// Seventeen significant digits let any double survive the round trip through the line edit
		// and parseLine unchanged; 0.1, for instance, prints as 0.10000000000000001.
		std::string formatNumber(double value)
		{
			char buffer[64];
			std::snprintf(buffer, sizeof buffer, "%.17g", value);
			return buffer;
		}

		// Text for the kinds that get a line edit; each form is one that parseLine accepts back.
		// An empty optional shows as empty text, and a vector as four space-separated numbers,
		// e.g. "1 0 0 1".
		std::string lineText(const PropertiesDetail::Value& value)
		{
			switch (value.index())
			{
			case UnsignedLongValue: return std::to_string(std::get<unsigned long>(value));
			case StringValue: return std::get<std::string>(value);
			case OptionalIntValue:
			{
				const auto& v = std::get<std::optional<int>>(value);
				return v ? std::to_string(*v) : std::string();
			}
			case OptionalStringValue: return std::get<std::optional<std::string>>(value).value_or(std::string());
			case Vector4dValue:
			{
				const Eigen::Vector4d& v = std::get<Eigen::Vector4d>(value);
				return formatNumber(v[0]) + " " + formatNumber(v[1]) + " " + formatNumber(v[2]) + " " + formatNumber(v[3]);
			}
			default: return PropertiesDetail::toString(value);
			}
		}

		// Inverse of lineText for the kinds edited as text. On failure out is left untouched and
		// false is returned; kinds without a case, including those given spin boxes or check
		// boxes, always fail.
		bool parseLine(std::size_t index, const std::string& text, PropertiesDetail::Value& out)
		{
			switch (index)
			{
			case UnsignedLongValue:
			{
				unsigned long v = 0;
				if (!parseWhole(text, v))
					return false;
				out = v;
				return true;
			}
			case StringValue: out = text; return true;
			case OptionalIntValue:
			{
				// Blank or whitespace-only text means no value rather than a parse error.
				if (String::trimCopy(text).empty())
				{
					out = std::optional<int>();
					return true;
				}
				int v = 0;
				if (!parseWhole(text, v))
					return false;
				out = std::optional<int>(v);
				return true;
			}
			case OptionalStringValue:
				// Unlike the optional int, only truly empty text clears the value; a single space
				// is kept as a one-character string.
				out = text.empty() ? std::optional<std::string>() : std::optional<std::string>(text);
				return true;
			case Vector4dValue:
			{
				// Spaces, commas, semicolons and tabs all separate, and empty pieces are dropped,
				// so "1, 2,3;4" gives four parts. Three or five parts fail.
				const std::vector<std::string> parts = String::split(text, " ,;\t", String::SkipEmpty);
				if (parts.size() != 4)
					return false;
				Eigen::Vector4d v;
				for (int i = 0; i < 4; ++i)
					if (!parseWhole(parts[static_cast<std::size_t>(i)], v[i]))
						return false;
				out = v;
				return true;
			}
			default: return false;
			}
		}
	}

	DefaultAlgorithmController::DefaultAlgorithmController(Algorithm* algorithm, const QString& title, bool selectOutput, bool closeOnCompute, QWidget* parent)
		: AlgorithmController(algorithm, parent)
		, m_title(title)
		, m_selectOutput(selectOutput)
		, m_closeOnCompute(closeOnCompute)
	{
		// The title label and compute button start hidden and are shown by init(). The stretch
		// added last keeps the rows at the top of the panel.
		m_layout = new QVBoxLayout(this);
		m_titleLabel = new QLabel(this);
		m_titleLabel->setVisible(false);
		m_layout->addWidget(m_titleLabel);
		m_form = new QFormLayout();
		m_layout->addLayout(m_form);
		m_computeButton = new QPushButton(tr("Compute"), this);
		m_computeButton->setVisible(false);
		m_layout->addWidget(m_computeButton);
		m_layout->addStretch(1);
		connect(m_computeButton, &QPushButton::clicked, this, [this] { onCompute(); });
	}

	DefaultAlgorithmController::~DefaultAlgorithmController() = default;

	void DefaultAlgorithmController::init()
	{
		// Dropping the old rows first lets init() run again without duplicating editors.
		clearRows();
		QString shownTitle = m_title;
		// An empty title falls back to the factory title. If that is empty too, the label stays
		// hidden.
		if (shownTitle.isEmpty() && algorithm())
			shownTitle = QString::fromStdString(algorithm()->factoryInfo().title);
		m_titleLabel->setText(shownTitle);
		m_titleLabel->setVisible(!shownTitle.isEmpty());
		if (!algorithm())
			return;
		Properties configuration;
		algorithm()->configuration(&configuration);
		// One row per parameter, in the order the configuration lists them.
		for (const Properties::Param& p : configuration.params())
			addRow(p.name, configuration);
		// Modes show and hide other parameters: follow every change, also those made elsewhere.
		// Connected to each parameter, after the algorithm's own reactions to it, so that the
		// attributes those set are in place when the panel reads them.
		m_receiver.disconnectAllSignals();
		for (ParameterBase* parameter : algorithm()->parameters())
			parameter->signalValueChanged.connect(&m_receiver, [this] {
				if (!m_updating)
					refresh();
			});
		updateVisibility(configuration);
		m_computeButton->setVisible(true);
	}

	OwningDataList DefaultAlgorithmController::postprocessOutput(OwningDataList output)
	{
		return output;
	}

	void DefaultAlgorithmController::hideComputeButton(bool hide)
	{
		m_computeButton->setHidden(hide);
	}

	std::vector<std::string> DefaultAlgorithmController::editorNames() const
	{
		std::vector<std::string> names;
		for (const Row& row : m_rows)
			names.push_back(row.name);
		return names;
	}

	QWidget* DefaultAlgorithmController::editor(const std::string& name) const
	{
		const Row* row = findRow(name);
		return row ? row->editor : nullptr;
	}

	bool DefaultAlgorithmController::isRowShown(const std::string& name) const
	{
		const Row* row = findRow(name);
		// Uses the explicit hidden flag set by updateVisibility, so a row counts as shown even
		// while the whole panel is off screen.
		return row && !row->editor->isHidden();
	}

	bool DefaultAlgorithmController::applyEditors()
	{
		if (!algorithm())
			return false;
		Properties values;
		bool allRead = true;
		for (const Row& row : m_rows)
			allRead = readEditor(row, values) && allRead;
		// m_updating silences the per-parameter refresh during configure(). The single refresh
		// afterwards reloads every editor with the values the algorithm accepted.
		m_updating = true;
		algorithm()->configure(&values);
		m_updating = false;
		refresh();
		return allRead;
	}

	void DefaultAlgorithmController::refresh()
	{
		if (!algorithm())
			return;
		Properties configuration;
		algorithm()->configuration(&configuration);
		// While values are written into the editors, their change signals reach applyRow. applyRow
		// returns early on m_updating instead of writing the same values back.
		m_updating = true;
		for (const Row& row : m_rows)
			setEditorValue(row, configuration);
		m_updating = false;
		updateVisibility(configuration);
	}

	OwningDataList DefaultAlgorithmController::takeLastOutput()
	{
		return std::move(m_lastOutput);
	}

	void DefaultAlgorithmController::onCompute()
	{
		if (!algorithm())
			return;
		// The GUI boundary: nothing thrown by the algorithm may escape into Qt's event loop.
		try
		{
			applyEditors();
			algorithm()->compute();
			// The output passes through postprocessOutput first. A handler, when set, takes it;
			// otherwise it waits for takeLastOutput and replaces any earlier output that was not
			// taken.
			OwningDataList output = postprocessOutput(algorithm()->takeOutput());
			if (m_outputHandler)
				m_outputHandler(std::move(output));
			else
				m_lastOutput = std::move(output);
		}
		catch (const std::exception& e)
		{
			// The level test comes first, so the message string is built only when it will be
			// logged.
			if (Log::g_globalLevel <= Log::Error && Log::isAccepted(Log::Error, ""))
				Log::log(Log::Error, "", "Computing " + algorithm()->factoryInfo().title + " failed: " + e.what(), "", -1);
		}
		// The status is read and computed is emitted even after an exception. The panel closes
		// only when closeOnCompute is set and the status is Success.
		const int status = algorithm()->status();
		emit computed(status);
		if (m_closeOnCompute && status == Algorithm::Success)
			close();
	}

	void DefaultAlgorithmController::clearRows()
	{
		for (Row& row : m_rows)
		{
			// QFormLayout::removeRow deletes the row's label and editor widgets, so the stored
			// pointers are cleared and not used again.
			m_form->removeRow(row.editor);
			row.label = nullptr;
			row.editor = nullptr;
		}
		m_rows.clear();
	}

	void DefaultAlgorithmController::addRow(const std::string& name, const Properties& configuration)
	{
		const Properties::Param* p = configuration.findParam(name);
		// A name missing from the configuration gets no row.
		if (!p)
			return;
		Row row;
		row.name = name;
		row.valueIndex = p->value.index();
		QWidget* editor = nullptr;
		const std::vector<std::string> labels = enumerationLabels(configuration, name);
		// A "values" attribute turns an int or string parameter into a combo box. An int stores
		// the chosen index, and a string stores the chosen label's text.
		if ((row.valueIndex == IntValue || row.valueIndex == StringValue) && !labels.empty())
		{
			auto* combo = new QComboBox(this);
			for (const std::string& label : labels)
				combo->addItem(QString::fromStdString(label));
			// Slots find the row again by name because m_rows may reallocate as rows are added,
			// and a captured Row pointer could then dangle.
			connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, name] {
				if (const Row* r = findRow(name))
					applyRow(*r);
			});
			editor = combo;
		}
		else if (row.valueIndex == BoolValue)
		{
			auto* check = new QCheckBox(this);
			connect(check, &QCheckBox::toggled, this, [this, name] {
				if (const Row* r = findRow(name))
					applyRow(*r);
			});
			editor = check;
		}
		else if (row.valueIndex == IntValue)
		{
			auto* spin = new QSpinBox(this);
			// Attribute bounds are clamped to the int range before the cast, since converting an
			// out-of-range double to int is undefined. A max of "1e10" becomes INT_MAX.
			const double low = numberAttribute(configuration, name, "min").value_or(INT_MIN);
			const double high = numberAttribute(configuration, name, "max").value_or(INT_MAX);
			spin->setRange(static_cast<int>(std::max<double>(low, INT_MIN)), static_cast<int>(std::min<double>(high, INT_MAX)));
			connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, name] {
				if (const Row* r = findRow(name))
					applyRow(*r);
			});
			editor = spin;
		}
		else if (row.valueIndex == DoubleValue || row.valueIndex == FloatValue)
		{
			auto* spin = new QDoubleSpinBox(this);
			// Six decimals, with ±1e12 as the range when no min or max attribute is given.
			spin->setDecimals(6);
			spin->setRange(numberAttribute(configuration, name, "min").value_or(-1e12), numberAttribute(configuration, name, "max").value_or(1e12));
			connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this, name] {
				if (const Row* r = findRow(name))
					applyRow(*r);
			});
			editor = spin;
		}
		else
		{
			auto* line = new QLineEdit(this);
			// A line edit applies only when editing finishes, on Enter or focus loss, so
			// half-typed text is not parsed.
			connect(line, &QLineEdit::editingFinished, this, [this, name] {
				if (const Row* r = findRow(name))
					applyRow(*r);
			});
			editor = line;
		}
		if (const std::optional<std::string> tooltip = configuration.paramAttribute(name, "tooltip"))
			editor->setToolTip(QString::fromStdString(*tooltip));

		std::string labelText = name;
		// The parameter's own label, when non-empty, replaces the raw name. algorithm() is
		// non-null here because init() returns before adding rows when there is none.
		if (const ParameterBase* parameter = algorithm()->parameter(name); parameter && !parameter->label().empty())
			labelText = parameter->label();
		auto* label = new QLabel(QString::fromStdString(labelText), this);
		row.label = label;
		row.editor = editor;
		m_form->addRow(label, editor);
		m_rows.push_back(row);
		// Loading the initial value would fire the editor's change signal; m_updating keeps that
		// from configuring the algorithm.
		m_updating = true;
		setEditorValue(m_rows.back(), configuration);
		m_updating = false;
	}

	void DefaultAlgorithmController::setEditorValue(const Row& row, const Properties& configuration)
	{
		const Properties::Param* p = configuration.findParam(row.name);
		// A parameter whose kind no longer matches the row is skipped, so the std::get calls below
		// cannot throw bad_variant_access.
		if (!p || p->value.index() != row.valueIndex)
			return;
		const PropertiesDetail::Value& value = p->value;
		if (auto* combo = qobject_cast<QComboBox*>(row.editor))
		{
			if (row.valueIndex == IntValue)
			{
				const int index = std::get<int>(value);
				// An index outside the labels, e.g. 5 with three items, clears the selection, and
				// readEditor then leaves the parameter alone.
				combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
			}
			else
				combo->setCurrentIndex(combo->findText(QString::fromStdString(std::get<std::string>(value))));
		}
		else if (auto* check = qobject_cast<QCheckBox*>(row.editor))
			check->setChecked(std::get<bool>(value));
		else if (auto* spin = qobject_cast<QSpinBox*>(row.editor))
			spin->setValue(std::get<int>(value));
		else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(row.editor))
			doubleSpin->setValue(row.valueIndex == FloatValue ? static_cast<double>(std::get<float>(value)) : std::get<double>(value));
		else if (auto* line = qobject_cast<QLineEdit*>(row.editor))
		{
			// Text being typed is not overwritten by a refresh.
			if (!line->hasFocus())
				line->setText(QString::fromStdString(lineText(value)));
		}
	}

	bool DefaultAlgorithmController::readEditor(const Row& row, Properties& out) const
	{
		PropertiesDetail::Value value;
		if (auto* combo = qobject_cast<QComboBox*>(row.editor))
		{
			if (combo->currentIndex() < 0)
				return true;	// nothing chosen: leave the parameter alone
			if (row.valueIndex == IntValue)
				value = combo->currentIndex();
			else
				value = combo->currentText().toStdString();
		}
		else if (auto* check = qobject_cast<QCheckBox*>(row.editor))
			value = check->isChecked();
		else if (auto* spin = qobject_cast<QSpinBox*>(row.editor))
			value = spin->value();
		else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(row.editor))
		{
			// A float parameter is edited through the double spin box and narrowed back to float
			// here.
			if (row.valueIndex == FloatValue)
				value = static_cast<float>(doubleSpin->value());
			else
				value = doubleSpin->value();
		}
		else if (auto* line = qobject_cast<QLineEdit*>(row.editor))
		{
			// Unparseable text adds nothing to out, so the parameter keeps its value in the
			// algorithm.
			if (!parseLine(row.valueIndex, line->text().toStdString(), value))
				return false;
		}
		else
			return false;
		out.setValue(row.name, std::move(value), std::nullopt);
		return true;
	}

	void DefaultAlgorithmController::applyRow(const Row& row)
	{
		if (m_updating || !algorithm())
			return;
		// Only this row's parameter is configured, and other editors are not reloaded. Visibility
		// is recomputed because a mode change can hide or show rows.
		Properties values;
		if (!readEditor(row, values))
			return;
		m_updating = true;
		algorithm()->configure(&values);
		m_updating = false;
		Properties configuration;
		algorithm()->configuration(&configuration);
		updateVisibility(configuration);
	}

	void DefaultAlgorithmController::updateVisibility(const Properties& configuration)
	{
		for (const Row& row : m_rows)
		{
			// Only the exact text "true" hides a row; a missing attribute or any other text shows
			// it.
			const bool hidden = configuration.paramAttribute(row.name, "hidden").value_or("false") == "true";
			row.label->setHidden(hidden);
			row.editor->setHidden(hidden);
		}
	}

	const DefaultAlgorithmController::Row* DefaultAlgorithmController::findRow(const std::string& name) const
	{
		// Linear search returning the first match. The returned pointer is valid only until m_rows
		// changes.
		for (const Row& row : m_rows)
			if (row.name == name)
				return &row;
		return nullptr;
	}
}

// DefaultAlgorithmController.h - the host's generic algorithm panel: one editor row per parameter
// of the algorithm and a compute button that configures the algorithm from the editors and runs it.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/gl/controllers/AlgorithmController.h"
#include "sdk/lib/DataList.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Tervanix
{
	class DisplayWidgetMulti;
	class Properties;

	class DefaultAlgorithmController : public AlgorithmController
	{
		Q_OBJECT

	public:
		/// An empty title shows the algorithm's factory title. selectOutput asks the host to select
		/// the results once they are in its data model; closeOnCompute closes the panel after a
		/// successful compute.
		DefaultAlgorithmController(Algorithm* algorithm, const QString& title = {}, bool selectOutput = false, bool closeOnCompute = false, QWidget* parent = nullptr);
		~DefaultAlgorithmController() override;

		/// Builds the panel from the algorithm's current configuration (again, when called again).
		void init() override;

		const QString& title() const { return m_title; }
		bool selectsOutput() const { return m_selectOutput; }
		bool closesOnCompute() const { return m_closeOnCompute; }

		/// What the host adds to its data model after compute; by default the list as it came.
		virtual OwningDataList postprocessOutput(OwningDataList output);

		void hideComputeButton(bool hide);
		QPushButton* computeButton() const { return m_computeButton; }

		/// Names of the parameters that have an editor row, in row order; the row's editor widget.
		std::vector<std::string> editorNames() const;
		QWidget* editor(const std::string& name) const;
		/// False when the row is hidden (the parameter's "hidden" attribute) or there is none.
		bool isRowShown(const std::string& name) const;

		/// Writes every editor into the algorithm; false when an editor holds unreadable text (that
		/// parameter is left as it was).
		bool applyEditors();
		/// Reloads values and row visibility from the algorithm.
		void refresh();

		/// The display whose views the controller works in; the host sets it before init(). Null
		/// until then (and in hosts without views).
		DisplayWidgetMulti* display() const { return m_display; }
		void setDisplay(DisplayWidgetMulti* display) { m_display = display; }

		/// Receives the post-processed output of each compute; without one the controller keeps it.
		void setOutputHandler(std::function<void(OwningDataList)> handler) { m_outputHandler = std::move(handler); }
		/// The output kept from the last compute (when no handler is set).
		OwningDataList takeLastOutput();

	public slots:
		/// Configures the algorithm from the editors, computes, and passes the output on.
		virtual void onCompute();

	signals:
		/// After each compute, with the algorithm's status.
		void computed(int status);

	protected:
		QFormLayout* formLayout() const { return m_form; }
		QVBoxLayout* mainLayout() const { return m_layout; }

	private:
		struct Row
		{
			std::string name;
			std::size_t valueIndex = 0;	 ///< alternative of PropertiesDetail::Value the editor edits
			QWidget* label = nullptr;
			QWidget* editor = nullptr;
		};

		void clearRows();
		void addRow(const std::string& name, const Properties& configuration);
		void setEditorValue(const Row& row, const Properties& configuration);
		bool readEditor(const Row& row, Properties& out) const;
		void applyRow(const Row& row);
		void updateVisibility(const Properties& configuration);
		const Row* findRow(const std::string& name) const;

		QString m_title;
		bool m_selectOutput;
		bool m_closeOnCompute;
		QVBoxLayout* m_layout = nullptr;
		QLabel* m_titleLabel = nullptr;
		QFormLayout* m_form = nullptr;
		QPushButton* m_computeButton = nullptr;
		std::vector<Row> m_rows;
		bool m_updating = false;
		std::function<void(OwningDataList)> m_outputHandler;
		OwningDataList m_lastOutput;
		DisplayWidgetMulti* m_display = nullptr;
		SignalReceiver m_receiver;
	};
}

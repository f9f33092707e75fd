// DefaultAlgorithmControllerTest.cpp - the generic algorithm panel on real widgets: one editor per
// parameter, modes showing and hiding rows, compute through the button, the I/O panel, and the
// controller defaults.
#include "frame/Parameter.h"
#include "sdk/gl/controllers/DataController.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"
#include "sdk/gl/controllers/IoController.h"
#include "sdk/lib/IoAlgorithm.h"
#include "support/QtTestApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tervanix;

namespace
{
	// Holds one Parameter of each value type the panel edits. It also has counters that compute
	// fills in, so tests can see what reached the algorithm.
	class PanelAlgorithm : public Algorithm
	{
	public:
		enum class Mode : int
		{
			Fast = 0,
			Precise = 1,
		};

		PanelAlgorithm()
		{
			// The comma-separated values give the combo box its item texts, in enum order.
			mode.setAttribute("values", "Fast, Precise");
			mode.setParamType(8);
			// min and max bound the spin box; the test reads the maximum 10 back.
			iterations.setAttribute("min", "0");
			iterations.setAttribute("max", "10");
			rootIndex.setLabel("Root index");
			// Starts hidden because the default mode is Fast.
			tolerance.setAttribute("hidden", "true");
			// Only the precise mode uses the tolerance.
			mode.signalValueChanged.connect([this] { tolerance.setAttribute("hidden", mode.value() == Mode::Precise ? "false" : "true"); });
		}

		// Records the iteration count in effect and produces two outputs named first and second,
		// or throws while throwOnCompute is set.
		void compute() override
		{
			if (throwOnCompute)
				throw std::runtime_error("broken");
			++computeCount;
			seenIterations = iterations;
			m_output.add(std::make_unique<Data>("first"));
			m_output.add(std::make_unique<Data>("second"));
			m_status = Success;
		}
		// Hands the outputs over and leaves m_output empty.
		OwningDataList takeOutput() override { return std::move(m_output); }

		Parameter<bool> enabled{"enabled", true, this};
		Parameter<int> iterations{"iterations", 3, this};
		Parameter<Mode> mode{"mode", Mode::Fast, this};
		Parameter<double> tolerance{"tolerance", 0.5, this};
		Parameter<std::string> feature{"feature", "diameter", this};
		// An optional parameter edited as text; empty text clears it.
		Parameter<std::optional<int>> closeHolesSize{"closeHolesSize", std::optional<int>(2), this};
		Parameter<unsigned long> rootIndex{"rootIndex", 0ul, this};
		// A colour of four numbers. Its editor shows them separated by spaces and also reads
		// commas.
		Parameter<Eigen::Vector4d> color{"color", Eigen::Vector4d(1, 0, 0, 1), this};

		bool throwOnCompute = false;
		int computeCount = 0;
		int seenIterations = -1;
		OwningDataList m_output;
	};

	// A minimal IoAlgorithm that only remembers the location it computed with.
	class FileAlgorithm : public IoAlgorithm
	{
	public:
		void compute() override
		{
			usedLocation = location();
			m_status = Success;
		}
		std::string usedLocation;
	};

	struct ControllerTest : ::testing::Test
	{
		// Widgets need a QApplication, so one must exist before any controller is built.
		void SetUp() override { ensureQtApplication(); }
	};
}

TEST_F(ControllerTest, OneEditorPerParameterOfTheRightKind)
{
	PanelAlgorithm algorithm;
	algorithm.setFactoryInfo(Algorithm::FactoryInfo("Test.Panel", "Panel Title", DataList()));
	// The arguments ask for an empty title, output selected and the panel kept open on compute, as
	// checked at the end.
	DefaultAlgorithmController controller(&algorithm, QString(), true, false);
	// init builds the editors that are looked up below.
	controller.init();

	// One editor per parameter, in declaration order.
	EXPECT_EQ(controller.editorNames(), (std::vector<std::string>{"enabled", "iterations", "mode", "tolerance", "feature", "closeHolesSize", "rootIndex", "color"}));
	EXPECT_TRUE(qobject_cast<QCheckBox*>(controller.editor("enabled"))->isChecked());
	auto* iterations = qobject_cast<QSpinBox*>(controller.editor("iterations"));
	ASSERT_TRUE(iterations);
	EXPECT_EQ(iterations->value(), 3);
	EXPECT_EQ(iterations->maximum(), 10);
	auto* mode = qobject_cast<QComboBox*>(controller.editor("mode"));
	ASSERT_TRUE(mode);
	ASSERT_EQ(mode->count(), 2);
	EXPECT_EQ(mode->itemText(1), "Precise");
	EXPECT_EQ(mode->currentIndex(), 0);
	EXPECT_DOUBLE_EQ(qobject_cast<QDoubleSpinBox*>(controller.editor("tolerance"))->value(), 0.5);
	EXPECT_EQ(qobject_cast<QLineEdit*>(controller.editor("feature"))->text(), "diameter");
	EXPECT_EQ(qobject_cast<QLineEdit*>(controller.editor("closeHolesSize"))->text(), "2");
	EXPECT_EQ(qobject_cast<QLineEdit*>(controller.editor("color"))->text(), "1 0 0 1");
	// The hidden attribute set in the constructor keeps the tolerance row out of view.
	EXPECT_FALSE(controller.isRowShown("tolerance"));
	EXPECT_TRUE(controller.isRowShown("mode"));
	// At least one label per parameter; the rootIndex row shows its set label instead of its name.
	EXPECT_TRUE(controller.findChildren<QLabel*>().size() >= 8);
	bool labelled = false;
	for (QLabel* label : controller.findChildren<QLabel*>())
		labelled = labelled || label->text() == "Root index";
	EXPECT_TRUE(labelled);

	// Flags and title as given; an empty title shows the factory's.
	EXPECT_TRUE(controller.selectsOutput());
	EXPECT_FALSE(controller.closesOnCompute());
	EXPECT_EQ(controller.title(), QString());
	ASSERT_TRUE(controller.computeButton());
	EXPECT_FALSE(controller.computeButton()->isHidden());
	controller.hideComputeButton(true);
	EXPECT_TRUE(controller.computeButton()->isHidden());
}

TEST_F(ControllerTest, ChoosingAModeWritesThroughAndShowsItsParameters)
{
	PanelAlgorithm algorithm;
	DefaultAlgorithmController controller(&algorithm);
	controller.init();
	// Picking Precise writes the enum into the parameter, whose change signal then unhides
	// tolerance.
	qobject_cast<QComboBox*>(controller.editor("mode"))->setCurrentIndex(1);
	EXPECT_EQ(algorithm.mode.value(), PanelAlgorithm::Mode::Precise);
	EXPECT_TRUE(controller.isRowShown("tolerance"));

	// A change made elsewhere reaches the panel too.
	algorithm.mode.setValue(PanelAlgorithm::Mode::Fast);
	// Setting the parameter directly moves the combo box back to index 0 and hides tolerance
	// again.
	EXPECT_EQ(qobject_cast<QComboBox*>(controller.editor("mode"))->currentIndex(), 0);
	EXPECT_FALSE(controller.isRowShown("tolerance"));
}

TEST_F(ControllerTest, ComputeConfiguresRunsAndPassesTheOutputThrough)
{
	PanelAlgorithm algorithm;
	DefaultAlgorithmController controller(&algorithm);
	controller.init();
	qobject_cast<QSpinBox*>(controller.editor("iterations"))->setValue(7);
	qobject_cast<QLineEdit*>(controller.editor("feature"))->setText("length");
	qobject_cast<QLineEdit*>(controller.editor("closeHolesSize"))->setText("");
	// A twenty-digit text that must reach the unsigned long parameter without loss.
	qobject_cast<QLineEdit*>(controller.editor("rootIndex"))->setText("18446744073709551615");
	// Commas between the components are accepted.
	qobject_cast<QLineEdit*>(controller.editor("color"))->setText("0, 0.5, 1, 0.25");

	std::vector<std::string> received;
	// Receives the list that takeOutput returned after compute.
	controller.setOutputHandler([&](OwningDataList list) {
		for (std::size_t i = 0; i < list.size(); ++i)
			received.push_back(list.get(i)->name());
	});
	std::vector<int> statuses;
	QObject::connect(&controller, &DefaultAlgorithmController::computed, [&](int status) { statuses.push_back(status); });
	// Clicking writes every editor into its parameter before compute runs, which is why
	// seenIterations sees 7.
	controller.computeButton()->click();

	EXPECT_EQ(algorithm.computeCount, 1);
	EXPECT_EQ(algorithm.seenIterations, 7);
	EXPECT_EQ(algorithm.feature.value(), "length");
	EXPECT_FALSE(algorithm.closeHolesSize.value().has_value());
	EXPECT_EQ(algorithm.rootIndex.value(), 18446744073709551615ul);
	EXPECT_EQ(algorithm.color.value(), Eigen::Vector4d(0, 0.5, 1, 0.25));
	EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
	// computed carries the algorithm's status.
	EXPECT_EQ(statuses, std::vector<int>{Algorithm::Success});
}

TEST_F(ControllerTest, UnreadableTextLeavesThatParameterAlone)
{
	PanelAlgorithm algorithm;
	DefaultAlgorithmController controller(&algorithm);
	controller.init();
	qobject_cast<QLineEdit*>(controller.editor("closeHolesSize"))->setText("2x");
	qobject_cast<QLineEdit*>(controller.editor("rootIndex"))->setText("-1");
	qobject_cast<QLineEdit*>(controller.editor("color"))->setText("1 2 3");
	qobject_cast<QSpinBox*>(controller.editor("iterations"))->setValue(5);
	// applyEditors returns false if any text cannot be read. Here "2x" is not an integer, "-1" is
	// not unsigned and "1 2 3" has three of the four components.
	EXPECT_FALSE(controller.applyEditors());
	// Each unreadable parameter keeps the value it had before.
	EXPECT_EQ(algorithm.closeHolesSize.value(), std::optional<int>(2));
	EXPECT_EQ(algorithm.rootIndex.value(), 0ul);
	EXPECT_EQ(algorithm.color.value(), Eigen::Vector4d(1, 0, 0, 1));
	EXPECT_EQ(algorithm.iterations.value(), 5);	// the readable ones still apply
}

TEST_F(ControllerTest, ComputeFailureStaysInsideThePanel)
{
	PanelAlgorithm algorithm;
	algorithm.throwOnCompute = true;
	DefaultAlgorithmController controller(&algorithm);
	controller.init();
	Log::Capture log;
	// onCompute catches the exception, logs its message once and leaves no output behind.
	EXPECT_NO_THROW(controller.onCompute());
	EXPECT_EQ(log.count("broken"), 1);
	EXPECT_EQ(controller.takeLastOutput().size(), 0u);
}

TEST_F(ControllerTest, DefaultsOfTheControllerBases)
{
	PanelAlgorithm algorithm;
	DefaultAlgorithmController controller(&algorithm);
	// Locations are given only by number here; this controller offers three and prefers the first.
	EXPECT_EQ(controller.supportedLocations(), (std::vector<Controller::Location>{Controller::Location(1), Controller::Location(2), Controller::Location(3)}));
	EXPECT_EQ(controller.preferredLocation(), Controller::Location(1));
	// Empty selection and visibility lists must be accepted without throwing.
	controller.onSelectedDataChanged(DataList());
	controller.onVisibleDataChanged(DataList());

	// postprocessOutput hands back exactly the list it got.
	OwningDataList list;
	list.add(std::make_unique<Data>("a"));
	list.add(std::make_unique<Data>("b"));
	const Data* first = list.get(0);
	const Data* second = list.get(1);
	// postprocessOutput passes the same objects through, so the addresses taken before the move
	// still match.
	OwningDataList out = controller.postprocessOutput(std::move(list));
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out.get(0), first);
	EXPECT_EQ(out.get(1), second);

	DataController dataController;
	// A bare DataController has no toolbar and prefers the sidebar.
	EXPECT_FALSE(dataController.supportsToolBar());
	EXPECT_EQ(dataController.preferredLocation(), Controller::Sidebar);
}

TEST_F(ControllerTest, IoPanelTakesTheLocationFromItsField)
{
	FileAlgorithm algorithm;
	algorithm.setMode(IoAlgorithm::Save);
	algorithm.setLocation("/tmp/before.graphml");
	// Same flags as the generic panel: output selected, panel not closed on compute.
	IoController controller(&algorithm, true, false);
	controller.init();
	EXPECT_TRUE(controller.selectsOutput());
	EXPECT_FALSE(controller.closesOnCompute());
	EXPECT_EQ(controller.ioAlgorithm(), &algorithm);
	ASSERT_TRUE(controller.locationEdit());
	// The field starts with the algorithm's location.
	EXPECT_EQ(controller.locationEdit()->text(), "/tmp/before.graphml");
	// The button is labelled after the IoAlgorithm mode, Save here.
	EXPECT_EQ(controller.computeButton()->text(), "Save");
	controller.locationEdit()->setText("/tmp/after.graphml");
	// Clicking copies the field into the algorithm before compute, so the edited path is the one
	// used.
	controller.computeButton()->click();
	EXPECT_EQ(algorithm.usedLocation, "/tmp/after.graphml");
	// A second init must not add a second location field.
	controller.init();	// again: still one location field
	EXPECT_EQ(controller.findChildren<QLineEdit*>().size(), 1);
}

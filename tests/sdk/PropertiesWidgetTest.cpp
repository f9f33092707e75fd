// PropertiesWidgetTest.cpp - the generic property editor: editors by type and hint, hidden rows,
// labels, load and store round trip, change signal only for user edits.
#include "sdk/gl/widgets/PropertiesWidget.h"

#include "support/QtTestApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// Builds one parameter per editor kind. It has a bool, a double, a colour vector with hint 7,
	// an enum int with hint 8 and a values list, an optional string with hint 137 and a values
	// list, and a string marked hidden.
	Properties sample()
	{
		Properties p;
		p.setParam("drawPoints", true, true);
		p.setParam("pointSize", 8.0, 8.0);
		p.setParam("pointColor", Eigen::Vector4d(1, 0, 0, 1), Eigen::Vector4d(1, 0, 0, 1));
		p.setParamType("pointColor", 7);
		p.setParam("scalingMode", 1, 0);
		p.setParamType("scalingMode", 8);
		// The values list has spaces after its commas. The combo box still shows "RescaledMax" for
		// the stored index 1, so the entries are trimmed.
		p.setParamAttributes("scalingMode", {{"values", "Raw, RescaledMax, Logarithmic"}});
		p.setParam("featureName", std::optional<std::string>("length"));
		p.setParamType("featureName", 137);
		p.setParamAttributes("featureName", {{"values", "diameter,length"}});
		p.setParam("unitSuffix", std::string("mm"), std::string());
		p.setParamAttributes("unitSuffix", {{"hidden", "true"}});
		return p;
	}
}

TEST(PropertiesWidget, EditorsByTypeAndRoundTrip)
{
	ensureQtApplication();
	PropertiesWidget widget;
	// With camel-case splitting on, "drawPoints" gets the label "Draw points", which is checked
	// below.
	widget.setSplitCamelCase(true);
	const Properties p = sample();
	widget.load(&p);
	EXPECT_EQ(widget.parameterNames(), (std::vector<std::string>{"drawPoints", "pointSize", "pointColor", "scalingMode", "featureName", "unitSuffix"}));
	ASSERT_NE(qobject_cast<QCheckBox*>(widget.editor("drawPoints")), nullptr);
	ASSERT_NE(qobject_cast<QDoubleSpinBox*>(widget.editor("pointSize")), nullptr);
	auto* mode = qobject_cast<QComboBox*>(widget.editor("scalingMode"));
	ASSERT_NE(mode, nullptr);
	EXPECT_EQ(mode->currentText(), "RescaledMax");
	auto* feature = qobject_cast<QComboBox*>(widget.editor("featureName"));
	ASSERT_NE(feature, nullptr);
	// The optional string gets an extra empty first entry, which gives 1 + 2 = 3 entries.
	EXPECT_EQ(feature->count(), 3) << "no name, then the two choices";
	EXPECT_EQ(feature->currentText(), "length");
	EXPECT_FALSE(widget.isRowVisible("unitSuffix"));
	EXPECT_TRUE(widget.isRowVisible("pointSize"));
	auto labels = widget.findChildren<QLabel*>();
	bool found = false;
	for (auto* l : labels)
		found = found || l->text() == "Draw points";
	EXPECT_TRUE(found);

	Properties stored;
	widget.store(&stored);
	EXPECT_TRUE(stored.compareWith(p)) << "store writes back what load showed";

	// A user edit changes the stored value and says so; loading does not.
	QStringList spy;
	QObject::connect(&widget, &PropertiesWidget::parameterChanged, [&spy](const QString& name) { spy << name; });
	widget.load(&p);
	// Loading fills the editors without emitting parameterChanged.
	EXPECT_EQ(spy.count(), 0);
	qobject_cast<QDoubleSpinBox*>(widget.editor("pointSize"))->setValue(4.5);
	// Index 0 is the empty choice. Together with the spin box edit, this makes two user edits, and
	// so two signals.
	feature->setCurrentIndex(0);
	ASSERT_EQ(spy.count(), 2);
	EXPECT_EQ(spy.at(0), "pointSize");
	widget.store(&stored);
	EXPECT_EQ(stored.paramOr("pointSize", 0.0), 4.5);
	std::optional<std::string> name("x");
	stored.param("featureName", name);
	EXPECT_FALSE(name) << "the empty choice stores no name";

	// Same shape: the editors stay, the values follow.
	QWidget* before = widget.editor("pointSize");
	// Loading the same parameters again reuses the existing editors and only refreshes their
	// values back to 8.0.
	widget.load(&p);
	EXPECT_EQ(widget.editor("pointSize"), before);
	EXPECT_EQ(qobject_cast<QDoubleSpinBox*>(before)->value(), 8.0);
}

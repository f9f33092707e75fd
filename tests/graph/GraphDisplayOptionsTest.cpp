// GraphDisplayOptionsTest.cpp - the display options every graph carries: defaults, type hints and
// attributes as written, reading back, copies, comparison and their place in a component list.
#include "graph/GraphDisplayOptions.h"

#include "sdk/lib/DataComponentList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tervanix;

namespace
{
	using Options = GraphDisplayOptions;
	using Attributes = std::vector<PropertiesDetail::Attribute>;

	// Fills a fresh Properties through configuration() and returns it, so what the options write
	// can be inspected or fed back to configure().
	Properties written(const Options& options)
	{
		Properties p;
		options.configuration(&p);
		return p;
	}

	// Counts how often the signal fires after construction; tests compare count with the number of
	// groups they expect to change.
	struct Emissions : SignalReceiver
	{
		explicit Emissions(const SignalImpl<false>& signal) { signal.connect(this, [this] { ++count; }); }
		int count = 0;
	};

	/// Every registered parameter of the options and of their groups lies inside the object it is
	/// registered with.
	void expectOwnParameters(const Options& options)
	{
		// True when p lies in the byte range [object, object + size).
		const auto inside = [](const void* p, const void* object, std::size_t size) {
			const auto* at = static_cast<const char*>(p);
			const auto* begin = static_cast<const char*>(object);
			return at >= begin && at < begin + size;
		};
		// The options register exactly three groups, in this order; const_cast because
		// parameters() lists non-const pointers.
		ASSERT_EQ(options.parameters(), (std::vector<ParameterBase*>{
			const_cast<SubProperty<Options::FeatureCircleOptions>*>(&options.featureCircleOptions),
			const_cast<SubProperty<Options::GeneralOptions>*>(&options.generalOptions),
			const_cast<SubProperty<Options::FeatureColorMapOptions>*>(&options.featureColorMapOptions)}));
		// Each group parameter must lie inside this Options object and name its group as parent;
		// after a copy, move, assign or clone this catches parameters still tied to another
		// object.
		for (const Configurable* group : {static_cast<const Configurable*>(&options.featureCircleOptions.value()), static_cast<const Configurable*>(&options.generalOptions.value()), static_cast<const Configurable*>(&options.featureColorMapOptions.value())})
			for (const ParameterBase* p : group->parameters())
			{
				EXPECT_TRUE(inside(p, &options, sizeof(Options))) << p->name();
				EXPECT_EQ(p->parent(), group) << p->name();
			}
	}

	/// A component type that is a DisplayOptions without being one.
	struct DerivedOptions : GraphDisplayOptions
	{
	};
}

TEST(GraphDisplayOptions, Defaults)
{
	const Options options;
	EXPECT_EQ(options.id(), "GlGraphDisplayOptions");

	const auto& general = options.generalOptions.value();
	EXPECT_TRUE(general.drawPoints.value());
	EXPECT_EQ(general.pointSize.value(), 8.0);
	EXPECT_EQ(general.pointColor.value(), Eigen::Vector4d(1, 0, 0, 1));
	EXPECT_TRUE(general.onlyDrawNontrivialNodes.value());
	EXPECT_FALSE(general.showNodeIndices.value());
	EXPECT_TRUE(general.drawLines.value());
	EXPECT_EQ(general.lineWidth.value(), 3.0);
	EXPECT_EQ(general.lineColor.value(), Eigen::Vector4d(0, 0, 1, 1));
	EXPECT_FALSE(general.drawDirectionOnLines.value());

	const auto& circles = options.featureCircleOptions.value();
	// The feature names are optional and start empty, so no circles or colour map are drawn from a
	// feature until one is chosen.
	EXPECT_FALSE(circles.featureName.value().has_value());
	EXPECT_EQ(circles.circleColor.value(), Eigen::Vector4d(0, 1, 0, 1));
	EXPECT_EQ(circles.scalingMode.value(), Options::FeatureCircleOptions::ScalingMode::Raw);
	EXPECT_FALSE(circles.simplifyLinearChains.value());
	EXPECT_FALSE(circles.showLabels.value());
	EXPECT_EQ(circles.unitSuffix.value(), "");

	const auto& colors = options.featureColorMapOptions.value();
	EXPECT_FALSE(colors.edgeFeatureName.value().has_value());
	EXPECT_FALSE(colors.nodeFeatureName.value().has_value());
	EXPECT_EQ(colors.colormap.value(), GlColormap::Preset::CoolWarm);
	// The preset's numeric value is what gets written; WrittenAsThreeNestedSets expects the same 9
	// in the colormap entry.
	EXPECT_EQ(static_cast<std::uint32_t>(colors.colormap.value()), 9u);
	EXPECT_EQ(GlColormap::presetName(colors.colormap.value()), "Cool-warm divergent");

	expectOwnParameters(options);
}

TEST(GraphDisplayOptions, WrittenAsThreeNestedSets)
{
	const Properties p = written(Options());
	// Nothing is written at top level: every value sits in one of the three nested sets, named
	// after the groups in registration order.
	EXPECT_TRUE(p.params().empty());
	const auto nested = p.subPropertiesList();
	ASSERT_EQ(nested.size(), 3u);
	EXPECT_EQ(nested[0]->name(), "featureCircleOptions");
	EXPECT_EQ(nested[1]->name(), "generalOptions");
	EXPECT_EQ(nested[2]->name(), "featureColorMapOptions");
	for (const Properties* n : nested)
		EXPECT_TRUE(n->attributes().empty()) << n->name();

	// Parameter names appear in the order the groups register them.
	EXPECT_EQ(nested[0]->paramNames(), (std::vector<std::string>{"featureName", "circleColor", "scalingMode", "simplifyLinearChains", "showLabels", "unitSuffix"}));
	EXPECT_EQ(nested[1]->paramNames(), (std::vector<std::string>{"drawPoints", "pointSize", "pointColor", "onlyDrawNontrivialNodes", "showNodeIndices", "drawLines", "lineWidth", "lineColor", "drawDirectionOnLines"}));
	EXPECT_EQ(nested[2]->paramNames(), (std::vector<std::string>{"edgeFeatureName", "nodeFeatureName", "colormap"}));

	// set indexes nested; type is the written type hint, compared as a plain number; attributes
	// are the hints written with the value; hasDefault tells whether a default is written too.
	struct Case
	{
		int set;
		const char* key;
		int type;
		Attributes attributes;
		bool hasDefault;
	};
	// Only the optional feature names are written without a default.
	const Case cases[] = {
		{0, "featureName", 0, {}, false},
		{0, "circleColor", 7, {{"type", "reduced"}}, true},
		{0, "scalingMode", 8, {{"values", "Raw, RescaledMax, Logarithmic"}}, true},
		{0, "unitSuffix", 0, {}, true},
		{1, "pointColor", 7, {{"type", "reduced"}}, true},
		{1, "lineColor", 7, {{"type", "reduced"}}, true},
		{1, "lineWidth", 0, {}, true},
		{2, "edgeFeatureName", 0, {}, false},
		{2, "nodeFeatureName", 0, {}, false},
		{2, "colormap", 0, {}, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.key);
		const Properties::Param* param = nested[c.set]->findParam(c.key);
		ASSERT_NE(param, nullptr);
		EXPECT_EQ(param->type, c.type);
		EXPECT_EQ(param->attributes, c.attributes);
		EXPECT_EQ(param->defaultValue.has_value(), c.hasDefault);
	}
	// Enums are written as their integer value and an unset name as an empty optional.
	EXPECT_EQ(nested[0]->findParam("scalingMode")->value, PropertiesDetail::Value(0));
	EXPECT_EQ(nested[2]->findParam("colormap")->value, PropertiesDetail::Value(9));
	EXPECT_EQ(nested[2]->findParam("edgeFeatureName")->value, PropertiesDetail::Value(std::optional<std::string>()));
	EXPECT_EQ(*nested[1]->findParam("pointSize")->defaultValue, PropertiesDetail::Value(8.0));
}

TEST(GraphDisplayOptions, ReadBackComparedAndAssigned)
{
	Options a;
	Options b;
	// Fresh options compare equal through both operator== and equals().
	EXPECT_TRUE(a == b);
	EXPECT_TRUE(a.equals(b));

	b.generalOptions->lineWidth.setValue(4.0);
	EXPECT_FALSE(a == b);
	EXPECT_FALSE(b.equals(a));

	// Read from what the defaults write: every value back at its default.
	b.featureCircleOptions->featureName.setValue(std::string("diameter"));
	b.featureColorMapOptions->colormap.setValue(GlColormap::Preset::Viridis);
	// Reading the set written by default options puts back every default, overriding each change
	// made to b.
	const Properties defaults = written(a);
	b.configure(&defaults);
	EXPECT_EQ(b.generalOptions->lineWidth.value(), 3.0);
	EXPECT_EQ(b.featureColorMapOptions->colormap.value(), GlColormap::Preset::CoolWarm);
	// An empty optional in the set clears the name b had; it is not skipped.
	EXPECT_FALSE(b.featureCircleOptions->featureName.value().has_value()) << "an unset name is read as unset";
	EXPECT_TRUE(a == b);

	// Values written by changed options are read back exactly.
	b.generalOptions->pointColor.setValue(Eigen::Vector4d(0.25, 0.5, 0.75, 1));
	b.featureCircleOptions->scalingMode.setValue(Options::FeatureCircleOptions::ScalingMode::Logarithmic);
	b.featureCircleOptions->unitSuffix.setValue(" mm");
	b.featureColorMapOptions->nodeFeatureName.setValue(std::string("degree"));
	Options c;
	const Properties changed = written(b);
	// Written and read back, the changed options give an equal object, fractional colour and
	// leading space included.
	c.configure(&changed);
	EXPECT_TRUE(c == b);
	EXPECT_EQ(c.generalOptions->pointColor.value(), Eigen::Vector4d(0.25, 0.5, 0.75, 1));
	EXPECT_EQ(c.featureCircleOptions->unitSuffix.value(), " mm");

	// Assigned: equal again, and each group signals once.
	Emissions changes(a.signalParametersChanged);
	a = c;
	EXPECT_TRUE(a == c);
	// Copy assignment fires the signal three times here, once per group.
	EXPECT_EQ(changes.count, 3);
	// assign() reports success with true and leaves a equal to b; the later check confirms a's
	// parameters still belong to a.
	EXPECT_TRUE(a.assign(b));
	EXPECT_TRUE(a == b);
	expectOwnParameters(a);

	// A change of a type hint or attribute counts as a difference too.
	a.generalOptions->lineColor.setAttribute("tooltip", "Line colour");
	// Equality also compares hints and attributes, not only values.
	EXPECT_FALSE(a == b);
}

TEST(GraphDisplayOptions, ConfiguringFromPartialSets)
{
	Options options;
	options.generalOptions->lineWidth.setValue(5.0);
	Emissions changes(options.signalParametersChanged);

	Properties p = written(Options());
	p.removeSubProperties("generalOptions");
	p.subProperties("featureCircleOptions")->removeParam("circleColor");
	p.subProperties("featureCircleOptions")->setParam("showLabels", true);
	options.configure(&p);
	// A group whose set is missing keeps its current values, even ones that differ from the
	// defaults.
	EXPECT_EQ(options.generalOptions->lineWidth.value(), 5.0) << "no general set: the general options stay";
	EXPECT_TRUE(options.featureCircleOptions->showLabels.value());
	// One emission: only the circle group changed; the colour map group read back its unchanged
	// defaults and the general group was absent.
	EXPECT_EQ(changes.count, 1);

	// A null Properties is ignored by configure and configuration at every level and fires
	// nothing.
	options.configure(nullptr);
	options.configuration(nullptr);
	options.generalOptions.configure(nullptr);
	options.featureColorMapOptions->configuration(nullptr);
	EXPECT_EQ(changes.count, 1);
}

TEST(GraphDisplayOptions, ClonesAndCopiesOwnTheirGroups)
{
	auto source = std::make_unique<Options>();
	source->generalOptions->pointSize.setValue(5.0);
	source->featureCircleOptions->featureName.setValue(std::string("diameter"));

	std::unique_ptr<DataComponentBase> clone = source->clone();
	Options copy(*source);
	// Moved from a temporary copy, so the source survives for the comparisons.
	Options moved(std::move(*std::make_unique<Options>(*source)));
	ASSERT_NE(clone, nullptr);
	EXPECT_TRUE(clone->equals(*source));
	EXPECT_TRUE(copy == *source);
	EXPECT_TRUE(moved == *source);
	const Properties before = written(*source);

	// Changing a copy leaves the source as it was.
	copy.generalOptions->pointSize.setValue(6.0);
	EXPECT_EQ(source->generalOptions->pointSize.value(), 5.0);
	EXPECT_TRUE(written(*source) == before);

	// Without the source, the copies configure and change themselves alone.
	source.reset();
	auto* cloned = dynamic_cast<Options*>(clone.get());
	ASSERT_NE(cloned, nullptr);
	for (Options* options : {cloned, &copy, &moved})
	{
		expectOwnParameters(*options);
		Emissions changes(options->signalParametersChanged);
		Properties p;
		p.subProperties("generalOptions", true)->setParam("lineWidth", 7.0);
		options->configure(&p);
		options->featureColorMapOptions->edgeFeatureName.setValue(std::string("length"));
		EXPECT_EQ(options->generalOptions->lineWidth.value(), 7.0);
		// Two emissions: one from configure changing the general group and one from the direct
		// setValue.
		EXPECT_EQ(changes.count, 2);
		EXPECT_EQ(written(*options).subProperties("featureColorMapOptions")->paramOr("edgeFeatureName", std::string()), "length");
	}
	EXPECT_EQ(cloned->generalOptions->pointSize.value(), 5.0);
	EXPECT_EQ(copy.generalOptions->pointSize.value(), 6.0);
}

TEST(GraphDisplayOptions, InAComponentList)
{
	DataComponentList list;
	int listChanges = 0;
	SignalReceiver listener;
	list.signalComponentsChanged.connect(&listener, [&] { ++listChanges; });

	list.add(std::make_unique<DerivedOptions>());
	// get<Options> only finds the exact type, so the derived component added first does not count.
	EXPECT_EQ(list.get<Options>(), nullptr) << "a subclass is not the display options";

	Options* present = list.add(std::make_unique<Options>());
	ASSERT_NE(present, nullptr);
	// Each of the first two adds fires the list's change signal once.
	EXPECT_EQ(listChanges, 2);

	auto second = std::make_unique<Options>();
	second->generalOptions->lineWidth.setValue(4.0);
	// Adding a second Options merges into the existing one: the same pointer comes back, it takes
	// the new values, the list does not grow and no list signal fires.
	Options* result = list.add(std::move(second));
	EXPECT_EQ(result, present);
	EXPECT_EQ(present->generalOptions->lineWidth.value(), 4.0);
	EXPECT_EQ(list.size(), 2u);
	EXPECT_EQ(listChanges, 2);
	// getOrCreate returns the component already present instead of making another.
	EXPECT_EQ(&list.getOrCreate<Options>(), present);
	expectOwnParameters(*present);
}

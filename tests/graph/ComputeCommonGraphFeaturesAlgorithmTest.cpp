// ComputeCommonGraphFeaturesAlgorithmTest.cpp - parameters and their visibility, acceptance of data,
// every mode, and failures that end in status 2 with a message instead of success or an exception.
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"

#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/lib/SharedImageSet.h"
#include "support/CylinderFixture.h"
#include "support/GraphInvariants.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using namespace Tervanix;
using Mode = ComputeCommonGraphFeaturesAlgorithm::Mode;

namespace
{
	/// Nodes 1 (origin) and 2 (3, 4, 0) joined by one edge with the given diameter.
	Graph twoNodes(Graph::Type type = Graph::Type::Undirected, double diameter = 0.0)
	{
		Graph g(type, Graph::Dimension::ThreeD);
		g.addNode({Eigen::Vector3d::Zero(), {}});
		g.addNode({Eigen::Vector3d(3, 4, 0), {}});
		g.addEdge(1, 2, {{diameter}, {}});
		return g;
	}

	// Returns std::nullopt when the parameter never had a "hidden" attribute set, and otherwise
	// the stored text, "true" or "false". The name must belong to a registered parameter, because
	// the result of parameter() is used without a check.
	std::optional<std::string> hiddenOf(const ComputeCommonGraphFeaturesAlgorithm& a, const std::string& name)
	{
		return a.parameter(name)->attribute("hidden");
	}

	// One 9×9×9 image of the given pixel type, used as the optional label input. Only its type and
	// presence matter to the tests that use it.
	std::unique_ptr<SharedImageSet> imageSet(int pixelType)
	{
		return std::make_unique<SharedImageSet>(std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(pixelType, 9, 9, 9))));
	}

	// Counts descriptors by name, so a result of 2 would show that a repeated compute() appended a
	// second copy of a feature instead of reusing the first.
	int featureCount(const Graph& g, const std::string& name)
	{
		int n = 0;
		for (const auto& d : g.edgeFeatureDescriptors())
			n += d.name == name;
		return n;
	}
}

// Checks that the parameter order is fixed, and that the chosen mode decides which options are
// shown.
TEST(ComputeCommonGraphFeaturesAlgorithm, ParametersAndTheirVisibility)
{
	Graph g = twoNodes();
	auto labels = imageSet(ImageDescriptor::UnsignedByte);
	ComputeCommonGraphFeaturesAlgorithm withLabels(g, labels.get());
	ComputeCommonGraphFeaturesAlgorithm without(g, nullptr);

	std::vector<std::string> names;
	for (const ParameterBase* p : withLabels.parameters())
		names.push_back(p->name());
	EXPECT_EQ(names, (std::vector<std::string>{"mode", "averageZeroEdges", "threshold", "slidingAverage", "clampEdges"}));

	// With a label image the current mode becomes Diameter, while the default stays EdgeLength.
	// That difference is why configuration() below writes a different mode and default.
	EXPECT_EQ(withLabels.m_mode.value(), Mode::Diameter);
	EXPECT_EQ(withLabels.m_mode.defaultValue(), Mode::EdgeLength);
	EXPECT_EQ(without.m_mode.value(), Mode::EdgeLength);
	EXPECT_EQ(hiddenOf(withLabels, "averageZeroEdges"), std::nullopt);
	EXPECT_EQ(hiddenOf(without, "averageZeroEdges"), "true");
	// Only averageZeroEdges depends on whether labels were given. The other three hidden states
	// here are the same for both instances at construction.
	for (const auto* a : {&withLabels, &without})
	{
		EXPECT_EQ(hiddenOf(*a, "slidingAverage"), "true");
		EXPECT_EQ(hiddenOf(*a, "clampEdges"), "true");
		EXPECT_EQ(hiddenOf(*a, "mode"), std::nullopt);
		EXPECT_EQ(hiddenOf(*a, "threshold"), std::nullopt);
	}

	// Changing the mode rewrites the hidden attributes at once. VesselDiameter shows all three
	// options, Degree hides them again, and Diameter shows only averageZeroEdges.
	without.m_mode.setValue(Mode::VesselDiameter);
	for (const char* name : {"averageZeroEdges", "slidingAverage", "clampEdges"})
		EXPECT_EQ(hiddenOf(without, name), "false") << name;
	without.m_mode.setValue(Mode::Degree);
	for (const char* name : {"averageZeroEdges", "slidingAverage", "clampEdges"})
		EXPECT_EQ(hiddenOf(without, name), "true") << name;
	without.m_mode.setValue(Mode::Diameter);
	EXPECT_EQ(hiddenOf(without, "averageZeroEdges"), "false");

	Properties p;
	withLabels.configuration(&p);
	// The mode is written as its enum index: Diameter is 1 and EdgeLength is 0. The "values"
	// attribute lists the names in that same index order, 0 to 4.
	int mode = -1, modeDefault = -1;
	EXPECT_TRUE(p.param("mode", mode));
	EXPECT_EQ(mode, 1);
	ASSERT_TRUE(p.findParam("mode")->defaultValue);
	EXPECT_TRUE(PropertiesDetail::convert(*p.findParam("mode")->defaultValue, modeDefault));
	EXPECT_EQ(modeDefault, 0);
	EXPECT_EQ(p.paramType("mode"), 8);
	EXPECT_EQ(p.paramAttribute("mode", "values"), "EdgeLength, Diameter, CrossSection, Degree, VesselDiameter");
	// The slidingAverage option still holds its value, 3, while it is hidden.
	std::optional<int> window;
	EXPECT_TRUE(p.param("slidingAverage", window));
	EXPECT_EQ(window, 3);
}

TEST(ComputeCommonGraphFeaturesAlgorithm, AcceptsOneGraphAndAtMostOneImageSet)
{
	Graph g = twoNodes();
	Graph other = twoNodes();
	auto set = imageSet(ImageDescriptor::UnsignedByte);
	auto set2 = imageSet(ImageDescriptor::UnsignedByte);
	Data mesh("mesh");
	struct Case
	{
		const char* name;
		DataList data;
		bool accepted;
	};
	const Case cases[] = {
		{"graph", {&g}, true},
		{"graph and image set", {set.get(), &g}, true},
		{"nothing", {}, false},
		{"image set alone", {set.get()}, false},
		{"graph and mesh", {&g, &mesh}, false},
		{"two graphs", {&g, &other}, false},
		{"graph and two image sets", {&g, set.get(), set2.get()}, false},
		{"graph and a null entry", {&g, nullptr}, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// With a null out-pointer the call only answers whether the data fit. With a pointer it
		// also creates the algorithm, and the pointer stays null on rejection, so the delete below
		// is harmless.
		EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::createCompatible(c.data, nullptr), c.accepted);
		Algorithm* created = nullptr;
		EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::createCompatible(c.data, &created), c.accepted);
		EXPECT_EQ(created != nullptr, c.accepted);
		delete created;
	}

	Algorithm* created = nullptr;
	ASSERT_TRUE(ComputeCommonGraphFeaturesAlgorithm::createCompatible({set.get(), &g}, &created));
	std::unique_ptr<Algorithm> owner(created);
	auto* a = dynamic_cast<ComputeCommonGraphFeaturesAlgorithm*>(created);
	ASSERT_NE(a, nullptr);
	// An image set among the inputs turns on the same Diameter default as the constructor given
	// labels.
	EXPECT_EQ(a->m_mode.value(), Mode::Diameter) << "made on the image set";
}

TEST(ComputeCommonGraphFeaturesAlgorithm, ModesWithoutLabels)
{
	{
		SCOPED_TRACE("a position that is not finite");
		Graph g = twoNodes();
		g.editEachNode([](unsigned long id, Graph::NodeInfo& node) {
			if (id == 2)
				node.position.x() = std::numeric_limits<double>::quiet_NaN();
		});
		ComputeCommonGraphFeaturesAlgorithm a(g, nullptr);
		Log::Capture capture;
		a.compute();
		EXPECT_EQ(a.status(), 2);
		// The failure names the first bad node and its position, and leaves the graph with no
		// "length" feature.
		EXPECT_TRUE(capture.contains(Log::Error, "Computing graph features needs finite node positions, but node 2 lies at (nan, 4, 0); the graph is unchanged."));
		EXPECT_EQ(featureCount(g, "length"), 0);
		// The degree does not depend on positions.
		a.m_mode.setValue(Mode::Degree);
		a.compute();
		EXPECT_EQ(a.status(), 0);
	}
	{
		SCOPED_TRACE("edge length, twice");
		Graph g = twoNodes();
		ComputeCommonGraphFeaturesAlgorithm a(g, nullptr);
		// A second compute() reuses the existing "length" feature instead of adding another. The
		// value is 5 because the edge runs from (0,0,0) to (3,4,0), and √(3²+4²) = 5. The results
		// go into the graph itself, so there is no output data.
		a.compute();
		a.compute();
		EXPECT_EQ(a.status(), 0);
		EXPECT_EQ(featureCount(g, "length"), 1);
		EXPECT_EQ(g.edge(1, 2)->features.at(static_cast<std::size_t>(*g.getEdgeFeatureIdx("length"))), 5.0);
		EXPECT_TRUE(a.takeOutput().empty());
	}
	{
		SCOPED_TRACE("cross-section from a present diameter, twice, without labels");
		Graph g = twoNodes(Graph::Type::Undirected, 2.0);
		ComputeCommonGraphFeaturesAlgorithm a(g, nullptr);
		a.m_mode.setValue(Mode::CrossSection);
		a.compute();
		a.compute();
		EXPECT_EQ(a.status(), 0);
		EXPECT_EQ(featureCount(g, "crossSection"), 1);
		// Diameter 2 gives π·(2/2)² = π. Without labels, the cross-section comes straight from the
		// diameter already stored on the edge.
		EXPECT_EQ(g.edge(1, 2)->features.at(static_cast<std::size_t>(*g.getEdgeFeatureIdx("crossSection"))), 3.141592653589793);
		EXPECT_TRUE(keepsGraphInvariants(g));
	}
	{
		SCOPED_TRACE("degree counts markers");
		Graph g = twoNodes(Graph::Type::Directed);
		ComputeCommonGraphFeaturesAlgorithm a(g, nullptr);
		a.m_mode.setValue(Mode::Degree);
		a.compute();
		EXPECT_EQ(a.status(), 0);
		const int k = *g.getNodeFeatureIdx("degree");
		// The single directed edge 1→2 gives both of its end nodes a degree of 1.0.
		g.forEachNode([k](unsigned long, const Graph::NodeInfo& n) { EXPECT_EQ(n.features.at(static_cast<std::size_t>(k)), 1.0); });
	}
}

TEST(ComputeCommonGraphFeaturesAlgorithm, MeasuresDiametersFromItsLabels)
{
	CylinderFixture f(cylinderCases()[16]);
	for (Mode mode : {Mode::Diameter, Mode::VesselDiameter, Mode::CrossSection})
	{
		SCOPED_TRACE(static_cast<int>(mode));
		ComputeCommonGraphFeaturesAlgorithm a(f.graph, f.labels.get());
		a.m_mode.setValue(mode);
		a.compute();
		EXPECT_EQ(a.status(), 0);
		// The diameter may be off by 1.2 voxels whichever mode measured it. Diameter and
		// VesselDiameter measure it in the labels; CrossSection measures it first.
		EXPECT_NEAR(f.feature(*f.graph.getEdgeFeatureIdx("diameter")), 2.0 * f.radius, 1.2);
	}
	// The tolerance follows from d(πd²/4) = (πd/2)·Δd. With Δd = 1.2 and d = 2r this gives π·r·1.2
	// = π·2r·0.6.
	EXPECT_NEAR(f.feature(*f.graph.getEdgeFeatureIdx("crossSection")), 3.141592653589793 * f.radius * f.radius, 3.141592653589793 * 2.0 * f.radius * 0.6);
}

TEST(ComputeCommonGraphFeaturesAlgorithm, FailuresEndInStatusTwoWithAMessage)
{
	// A HalfFloat label image is one the measurement cannot read. An empty set holds no image at
	// all.
	auto halves = imageSet(ImageDescriptor::HalfFloat);
	SharedImageSet empty;
	struct Case
	{
		const char* name;
		int mode;
		SharedImageSet* labels;
		bool graphHasDiameter;
		const char* message;
		// Said after the error: which input to give.
		const char* hint = nullptr;
	};
	const Case cases[] = {
		{"diameter without labels", 1, nullptr, true, "Label not set.",
			"Mode Diameter measures the diameters in a label image: give the label image the graph was extracted from as a second input, after the graph."},
		{"vessel diameter without labels", 4, nullptr, true, "Label not set.",
			"Mode VesselDiameter measures the diameters in a label image: give the label image the graph was extracted from as a second input, after the graph."},
		{"cross-section without diameter or labels", 2, nullptr, false, "Label not set.",
			"Mode CrossSection derives the cross-sections from the edge feature \"diameter\", which the graph lacks: give the label image the graph was "
			"extracted from as a second input, after the graph, to measure it in."},
		{"diameter in an empty image set", 1, &empty, true, "The label image set holds no image."},
		// A label type the measurement does not read used to report success without measuring.
		{"diameter in half-float labels", 1, halves.get(), true, "Cannot measure diameters in a label image of pixel type 0x140b"},
		{"vessel diameter in half-float labels", 4, halves.get(), true, "Cannot measure diameters in a label image of pixel type 0x140b"},
		// And the cross-section after it then met no diameter feature and threw out of compute().
		{"cross-section after a failed measurement", 2, halves.get(), false, "Cannot measure diameters in a label image of pixel type 0x140b"},
		{"unknown mode", 7, nullptr, true, "Unknown mode 7; expected 0 (EdgeLength) to 4 (VesselDiameter)."},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Graph g = twoNodes(Graph::Type::Undirected, 7.0);
		// Clearing the descriptors removes the "diameter" feature set by twoNodes. That leaves
		// CrossSection with nothing to derive from unless it can measure.
		if (!c.graphHasDiameter)
			g.clearFeatureDescriptors();
		// The graph is copied here so the test can show that a failed compute() leaves every node,
		// edge and feature as it was.
		const Graph before = g;
		ComputeCommonGraphFeaturesAlgorithm a(g, c.labels);
		Properties p;
		// The mode goes through Properties, so an out-of-range 7 reaches m_mode unclamped, as the
		// ASSERT confirms. This is how the unknown-mode branch gets tested.
		p.setParam("mode", c.mode);
		a.configure(&p);
		ASSERT_EQ(static_cast<int>(a.m_mode.value()), c.mode);

		Log::Capture log;
		EXPECT_NO_THROW(a.compute());
		EXPECT_EQ(a.status(), 2);
		// A case with a hint must log exactly an error followed by an Info message. A case without
		// one must log the error alone.
		ASSERT_EQ(log.messages().size(), c.hint ? 2u : 1u);
		EXPECT_EQ(log.messages()[0].level, Log::Error);
		EXPECT_EQ(log.messages()[0].category, "");
		// rfind with position 0 is a prefix test. The pixel-type messages carry more text after
		// the part the case lists.
		EXPECT_EQ(log.messages()[0].text.rfind(c.message, 0), 0u) << log.messages()[0].text;
		if (c.hint)
		{
			EXPECT_EQ(log.messages()[0].text, c.message) << "the error itself stays as it was";
			EXPECT_EQ(log.messages()[1].level, Log::Info);
			EXPECT_EQ(log.messages()[1].text, c.hint);
		}
		EXPECT_TRUE(sameGraphContent(before, g)) << "the graph is unchanged";
	}
}

TEST(ComputeCommonGraphFeaturesAlgorithm, CrossSectionsNeedADiameterFeature)
{
	// Called directly, the missing feature is the caller's error and is thrown after the
	// cross-section feature was made; compute() never gets there (see above).
	Graph g = twoNodes();
	// Called directly with no "diameter" feature, the function throws only after it has added
	// "crossSection". That is why the count below is 1.
	g.clearFeatureDescriptors();
	EXPECT_THROW(ComputeCommonGraphFeaturesAlgorithm::computeCrossSections(g), std::bad_optional_access);
	EXPECT_EQ(featureCount(g, "crossSection"), 1);

	Graph noEdges(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	noEdges.clearFeatureDescriptors();
	// With no edges, no diameter is ever read, so nothing throws and the call returns 0.
	EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::computeCrossSections(noEdges), 0);
}

TEST(ComputeCommonGraphFeaturesAlgorithm, EdgeLengthsInGraphCoordinates)
{
	Graph g = twoNodes();
	// A third node is placed exactly on node 2, so the new edge has length zero.
	const auto same = g.addNode({Eigen::Vector3d(3, 4, 0), {}});
	g.addEdge(2, same, {});
	Eigen::Matrix4d scale = Eigen::Matrix4d::Identity() * 10.0;
	// Multiplying the identity by 10 also scales the homogeneous entry, so that entry is set back
	// to 1. That leaves a pure ×10 scale.
	scale(3, 3) = 1.0;
	g.setMatrixToWorld(scale);
	const int k = ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(g);
	// A second call returns the same feature index instead of adding a new feature.
	EXPECT_EQ(ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(g), k);
	// The length is still 5 under a ×10 world matrix. Lengths are measured between stored
	// positions, not in world units.
	EXPECT_EQ(g.edge(1, 2)->features.at(static_cast<std::size_t>(k)), 5.0) << "no matrix is applied";
	EXPECT_EQ(g.edge(2, same)->features.at(static_cast<std::size_t>(k)), 0.0);
}

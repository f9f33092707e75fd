// ComputeCommonGraphFeaturesAlgorithm.cpp - one feature of one graph, in place: lengths and degrees
// from the graph, diameters and cross-sections from a label image. Status 0, or 2 with an error
// logged (also for a node position that is not finite, in every mode but Degree); nothing is
// thrown out of compute().
#include "graph/ComputeCommonGraphFeaturesAlgorithm.h"

#include "graph/DiameterMeasurement.h"
#include "graph/GraphErrors.h"
#include "graph/GraphInputs.h"
#include "graph/GraphUtils.h"
#include "graph/VesselDiameterMeasurement.h"
#include "frame/PluginLog.h"
#include "sdk/lib/SharedImageSet.h"

#include <fmt/format.h>

#include <type_traits>

namespace Tervanix
{
	namespace
	{
		// Turns a condition into the text that the "hidden" attribute takes, so the mode handlers
		// below can write it directly.
		const char* hidden(bool isHidden) { return isHidden ? "true" : "false"; }

		/// measure(std::type_identity<T>{}) for the element type T of a label image's pixel type:
		/// every integer and floating-point type an image file can hold is a label; -1 for others.
		template <typename Measure>
		int byPixelType(int pixelType, Measure measure)
		{
			// The lambda gets a std::type_identity tag and not a value, so one generic lambda can
			// be instantiated for each of the eight element types while only the switch reads the
			// runtime pixel type.
			switch (pixelType)
			{
			case ImageDescriptor::Byte: return measure(std::type_identity<char>{});
			case ImageDescriptor::UnsignedByte: return measure(std::type_identity<unsigned char>{});
			case ImageDescriptor::Short: return measure(std::type_identity<short>{});
			case ImageDescriptor::UnsignedShort: return measure(std::type_identity<unsigned short>{});
			case ImageDescriptor::Int: return measure(std::type_identity<int>{});
			case ImageDescriptor::UnsignedInt: return measure(std::type_identity<unsigned int>{});
			case ImageDescriptor::Float: return measure(std::type_identity<float>{});
			case ImageDescriptor::Double: return measure(std::type_identity<double>{});
			default: return -1;
			}
		}
	}

	ComputeCommonGraphFeaturesAlgorithm::ComputeCommonGraphFeaturesAlgorithm(Graph& graph, SharedImageSet* labels)
		: m_graph(graph)
		, m_labels(labels)
	{
		// The labels in "values" are listed in the enumerator order, so label position i names
		// Mode value i (0 EdgeLength to 4 VesselDiameter).
		m_mode.setParamType(ParamTypeHint::Enumeration);
		m_mode.setAttribute("values", "EdgeLength, Diameter, CrossSection, Degree, VesselDiameter");
		// The recorded default stays EdgeLength; with labels the mode starts at Diameter.
		m_mode.setValue(labels ? Mode::Diameter : Mode::EdgeLength);

		// These signals are connected only further down, so the change that setValue emitted above
		// reached no handler: the visibility that fits the start mode is set here by hand. The
		// start mode can only be EdgeLength or Diameter.
		m_slidingAverage.setAttribute("hidden", "true");
		m_clampEdges.setAttribute("hidden", "true");
		if (m_mode.value() != Mode::Diameter)
			m_averageZeroEdges.setAttribute("hidden", "true");

		// Later mode changes, including one read by configure, re-run these handlers. clampEdges
		// and slidingAverage are shown only for VesselDiameter, and averageZeroEdges for Diameter
		// or VesselDiameter.
		m_mode.signalValueChanged.connect([this] { m_clampEdges.setAttribute("hidden", hidden(m_mode.value() != Mode::VesselDiameter)); });
		m_mode.signalValueChanged.connect([this] { m_slidingAverage.setAttribute("hidden", hidden(m_mode.value() != Mode::VesselDiameter)); });
		m_mode.signalValueChanged.connect([this] {
			const Mode mode = m_mode.value();
			m_averageZeroEdges.setAttribute("hidden", hidden(mode != Mode::Diameter && mode != Mode::VesselDiameter));
		});
	}

	ComputeCommonGraphFeaturesAlgorithm::~ComputeCommonGraphFeaturesAlgorithm() = default;

	bool ComputeCommonGraphFeaturesAlgorithm::createCompatible(const DataList& data, Algorithm** out)
	{
		// Nothing comes back when the list is not one graph plus at most one image set. With a
		// null out the call only answers whether the data fits, and allocates nothing.
		const auto inputs = oneGraphAndOptionalImageSet(data);
		if (!inputs)
			return false;
		if (out)
			*out = new ComputeCommonGraphFeaturesAlgorithm(*inputs->graph, inputs->imageSet);
		return true;
	}

	void ComputeCommonGraphFeaturesAlgorithm::compute()
	{
		// The measurements and the graph may throw (allocation, a graph that breaks its storage
		// rules); the host gets a status, never an exception.
		try
		{
			// Each failure path in run() has already logged its reason, so only the status is set
			// here.
			m_status = run() ? Success : InvalidInput;
		}
		catch (const std::exception& e)
		{
			logFormat(Log::Error, "", "Computing graph features failed: {}", e.what());
			m_status = InvalidInput;
		}
		catch (...)
		{
			logLazy(Log::Error, "", [] { return "Computing graph features failed."; });
			m_status = InvalidInput;
		}
	}

	bool ComputeCommonGraphFeaturesAlgorithm::run()
	{
		// Degree reads only adjacency, so it is the one mode that accepts non-finite positions.
		if (m_mode.value() != Mode::Degree)
			if (const auto bad = GraphUtils::nonFinitePosition(m_graph))
			{
				logFormat(Log::Error, "", "Computing graph features needs finite node positions, but {}; the graph is unchanged.", *bad);
				return false;
			}
		// Each mode writes its feature in place. A mode that fails returns false before
		// noteFeaturesMeasured is called.
		switch (m_mode.value())
		{
		case Mode::EdgeLength:
			computeEdgeLengths(m_graph);
			GraphUtils::noteFeaturesMeasured(m_graph, {"length"});
			return true;

		case Mode::Diameter:
		{
			const SharedImage* labels = labelImage();
			if (!labels)
				return false;
			if (const Result<int> measured = measureDiameters(m_graph, *labels, m_averageZeroEdges, m_threshold); !measured)
			{
				logLazy(Log::Error, "", [&] { return measured.message(); });
				return false;
			}
			GraphUtils::noteFeaturesMeasured(m_graph, {"diameter"});
			return true;
		}

		case Mode::CrossSection:
		{
			// An existing "diameter" feature is reused as it stands; a label image is needed, and
			// read, only when the graph lacks one.
			if (!m_graph.getEdgeFeatureIdx("diameter"))
			{
				const SharedImage* labels = labelImage();
				if (!labels)
					return false;
				// Without diameters there is nothing to derive cross-sections from.
				if (const Result<int> measured = measureDiameters(m_graph, *labels, m_averageZeroEdges, m_threshold); !measured)
				{
					logLazy(Log::Error, "", [&] { return measured.message(); });
					return false;
				}
			}
			computeCrossSections(m_graph);
			GraphUtils::noteFeaturesMeasured(m_graph, {"crossSection"});
			return true;
		}

		case Mode::Degree:
		{
			const int index = m_graph.getOrCreateNodeFeatureIdx("degree", 0.0);
			// The degree is the size of the node's adjacency. For example, a node joined to three
			// others gets 3.0. "degree" is created with 0.0 and then overwritten on every node.
			m_graph.editEachNode([index](unsigned long, Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				node.features[static_cast<std::size_t>(index)] = static_cast<double>(adjacency.size());
			});
			return true;
		}

		case Mode::VesselDiameter:
		{
			const SharedImage* labels = labelImage();
			if (!labels)
				return false;
			// An empty slidingAverage is passed on as it stands and means no smoothing.
			if (const Result<int> measured = measureVesselDiameters(m_graph, *labels, m_clampEdges, m_slidingAverage.value(), m_averageZeroEdges, m_threshold); !measured)
			{
				logLazy(Log::Error, "", [&] { return measured.message(); });
				return false;
			}
			GraphUtils::noteFeaturesMeasured(m_graph, {"diameter"});
			return true;
		}
		}
		// Reached only when the mode holds a number outside 0 to 4, such as an int read from
		// Properties, because fromExchanged casts any int to Mode. For example, a stored 7 logs
		// "Unknown mode 7".
		logFormat(Log::Error, "", "Unknown mode {}; expected 0 (EdgeLength) to 4 (VesselDiameter).", static_cast<int>(m_mode.value()));
		return false;
	}

	const SharedImage* ComputeCommonGraphFeaturesAlgorithm::labelImage() const
	{
		if (!m_labels)
		{
			logLazy(Log::Error, "", [] { return "Label not set."; });
			// Which input is missing, for whoever chose the algorithm on the graph alone.
			logLazy(Log::Info, "", [this] {
				// CrossSection comes here only when the graph had no "diameter" feature, so its
				// hint names that feature; the other two modes always need labels.
				return m_mode.value() == Mode::CrossSection
						   ? std::string("Mode CrossSection derives the cross-sections from the edge feature \"diameter\", which the graph lacks: "
										 "give the label image the graph was extracted from as a second input, after the graph, to measure it in.")
						   : fmt::format("Mode {} measures the diameters in a label image: give the label image the graph was extracted from as a second input, after the graph.",
								 m_mode.value() == Mode::Diameter ? "Diameter" : "VesselDiameter");
			});
			return nullptr;
		}
		const SharedImage* image = m_labels->get(-1);
		if (!image)
			logLazy(Log::Error, "", [] { return "The label image set holds no image."; });
		return image;
	}

	std::string ComputeCommonGraphFeaturesAlgorithm::unmeasurable(const SharedImage& labels)
	{
		const int type = labels.descriptor().pixelType;
		// Calling the dispatcher with a lambda that returns 0 only tests whether the pixel type is
		// one of the eight supported types. When it is, the measurement's -1 can only have come
		// from an image without CPU memory. A type of 10 prints as 0x000a.
		if (byPixelType(type, [](auto) { return 0; }) < 0)
			return fmt::format("Cannot measure diameters in a label image of pixel type {:#06x}; expected 8, 16 or 32-bit integer or 32 or 64-bit float labels.", type);
		return "Cannot measure diameters: the label image has no CPU memory.";
	}

	OwningDataList ComputeCommonGraphFeaturesAlgorithm::takeOutput()
	{
		// The computed features stay in the input graph, so there is nothing to hand out.
		return {};
	}

	int ComputeCommonGraphFeaturesAlgorithm::computeEdgeLengths(Graph& graph)
	{
		// An existing "length" feature is found and overwritten, not duplicated.
		const int index = graph.getOrCreateEdgeFeatureIdx("length", 0.0);
		graph.editEachEdge([index](Graph::EdgeInfo& edge, const Graph::NodeInfo& a, const Graph::NodeInfo& b) {
			edge.features[static_cast<std::size_t>(index)] = (b.position - a.position).norm();
		});
		return index;
	}

	Result<int> ComputeCommonGraphFeaturesAlgorithm::measureDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold)
	{
		// decltype(element)::type recovers T from the tag. The index is -1 both for an unsupported
		// pixel type and when computeDiametersImpl finds no image, and unmeasurable tells the two
		// cases apart.
		const int index = byPixelType(labels.descriptor().pixelType, [&](auto element) { return computeDiametersImpl<typename decltype(element)::type>(graph, labels, averageZeroEdges, threshold); });
		return index < 0 ? Result<int>::failure(unmeasurable(labels)) : Result<int>(index);
	}

	Result<int> ComputeCommonGraphFeaturesAlgorithm::measureVesselDiameters(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold)
	{
		const int index = byPixelType(labels.descriptor().pixelType, [&](auto element) {
			return computeVesselDiametersImpl<typename decltype(element)::type>(graph, labels, clampEdges, slidingAverage, averageZeroEdges, threshold);
		});
		return index < 0 ? Result<int>::failure(unmeasurable(labels)) : Result<int>(index);
	}

	int ComputeCommonGraphFeaturesAlgorithm::computeDiameters(Graph& graph, const SharedImage& labels, bool averageZeroEdges, double threshold)
	{
		// The -1 fallback keeps the old int interface, and the reason is dropped.
		return measureDiameters(graph, labels, averageZeroEdges, threshold).valueOr(-1);
	}

	int ComputeCommonGraphFeaturesAlgorithm::computeVesselDiameters(Graph& graph, const SharedImage& labels, bool clampEdges, std::optional<int> slidingAverage, bool averageZeroEdges, double threshold)
	{
		return measureVesselDiameters(graph, labels, clampEdges, slidingAverage, averageZeroEdges, threshold).valueOr(-1);
	}

	int ComputeCommonGraphFeaturesAlgorithm::computeCrossSections(Graph& graph)
	{
		const std::optional<int> diameter = graph.getEdgeFeatureIdx("diameter");
		const int index = graph.getOrCreateEdgeFeatureIdx("crossSection", 0.0);
		// diameter is looked up once before the loop. The lookup inside the lambda runs only when
		// it was missing.
		graph.editEachEdge([&graph, &diameter, index](Graph::EdgeInfo& edge, unsigned long, unsigned long) {
			// Without "diameter" the first edge fails, after "crossSection" was created.
			const double d = edge.features.at(static_cast<std::size_t>(diameter ? *diameter : requireEdgeFeatureIdx(graph, "diameter")));
			// This is pi d^2 / 4. For example, d = 2 gives 3.14159.
			edge.features[static_cast<std::size_t>(index)] = 3.141592653589793 * d * d * 0.25;
		});
		return index;
	}
}

// GlGraphRendering.cpp - GlGraph's drawing: points, coloured lines with arrowheads, feature rings
// and labels, all rebuilt from the graph and its display options on every draw.
#include "graph/GlGraph.h"

#include "graph/Graph.h"
#include "gui/FeatureCircles.h"
#include "gui/GraphDataController.h"

#include "sdk/gl/FixedFunctionPipeline.h"
#include "sdk/gl/GlView.h"
#include "sdk/gl/InstanceManager.h"
#include "sdk/gl/OpenGL.h"
#include "sdk/gl/StateGuard.h"
#include "sdk/gl/TextRenderer.h"
#include "sdk/gl/VertexBuffer.h"
#include "sdk/gl/ViewState.h"

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>
#include <vector>

namespace Tervanix
{
	namespace
	{
		constexpr int ringVertices = 40;

		Eigen::Vector4f toFloat(const Eigen::Vector4d& c)
		{
			return c.cast<float>();
		}

		// The node's "color" property, when it holds four numbers.
		bool colorProperty(const Properties& properties, Eigen::Vector4f& color)
		{
			if (!properties.hasParam("color"))
				return false;
			Eigen::Vector4d c;
			if (!properties.param("color", c))
				return false;
			color = c.cast<float>();
			return true;
		}

		// Neighbours other than the node itself, counted up to 3.
		int nontrivialNeighbours(unsigned long id, const Graph::Adjacency& adjacency)
		{
			int n = 0;
			for (const auto& entry : adjacency)
				if (entry.first != id && ++n >= 3)
					break;
			return n;
		}

		int featureIndex(const std::vector<Graph::FeatureDescriptor>& descriptors, const std::string& name)
		{
			for (std::size_t i = 0; i < descriptors.size(); ++i)
				if (descriptors[i].name == name)
					return static_cast<int>(i);
			return -1;
		}
	}

	GlGraph::GlGraph()
		: m_lineBuffer(std::make_unique<GL::VertexBuffer>(GL_STATIC_DRAW))
		, m_pointBuffer(std::make_unique<GL::VertexBuffer>(GL_STATIC_DRAW))
	{
		std::vector<Eigen::Vector3f> ring;
		ring.reserve(ringVertices);
		for (int i = 0; i < ringVertices; ++i)
		{
			const float t = static_cast<float>(i * 2.0 * std::numbers::pi / ringVertices);
			ring.emplace_back(std::cos(t), std::sin(t), 0.0f);
		}
		m_circleBuffer = GL::FixedFunctionPipeline::VertexData<Eigen::Vector3f, float, float>(Utils::Span<const Eigen::Vector3f>(ring.data(), ring.size())).createBuffer();
	}

	GlGraph::GlGraph(const Graph* graph)
		: GlGraph()
	{
		setGraph(graph);
	}

	GlGraph::~GlGraph()
	{
		disconnectAllSignals();
		m_circleBuffer.reset();
		m_pointBuffer.reset();
		m_lineBuffer.reset();
	}

	void GlGraph::setGraph(const Graph* graph)
	{
		if (graph == m_graph)
			return;
		if (m_graph)
		{
			m_graph->signalMatrixChanged.disconnect(this);
			m_graph->signalDeleted.disconnect(this);
		}
		m_graph = graph;
		if (!graph)
			return;
		setMatrix(graph->matrixToWorld());
		graph->signalMatrixChanged.connect(this, [this](const Data*) {
			if (m_graph)
				setMatrix(m_graph->matrixToWorld());
		});
		graph->signalDeleted.connect(this, [this](const Data*) { setGraph(nullptr); });
	}

	Geometry::AlignedBox GlGraph::bounds() const
	{
		return m_graph ? m_graph->bounds() : Geometry::AlignedBox();
	}

	std::string GlGraph::typeName() const
	{
		return "GlGraph";
	}

	void GlGraph::draw(const GlView& view)
	{
		if (!visible() || !m_graph)
			return;
		const Graph& graph = *m_graph;
		const bool flat = graph.dimension() == Graph::Dimension::TwoD;
		const int kind = view.kind();
		const bool shown = (kind == GlView::Slice3D || kind == GlView::Volume) ? !flat : (kind == GlView::Slice2D ? (flat || alwaysVisible()) : (!flat && alwaysVisible()));
		if (!shown)
			return;
		const auto* options = graph.components().get<DisplayOptions>();
		if (!options)
			return;
		const auto& general = options->generalOptions.value();
		const auto& circles = options->featureCircleOptions.value();
		const auto& colors = options->featureColorMapOptions.value();
		const GL::ViewState& viewState = view.viewState();
		const Eigen::Matrix4d model = matrix();
		m_lastDraw = {};

		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::LinesAndPoints);
		glEnable(GL_LINE_SMOOTH);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		auto* transparency = view.orderIndependentTransparency();
		auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();

		auto nodeShown = [&](unsigned long id, const Graph::Adjacency& adjacency) { return !general.onlyDrawNontrivialNodes.value() || nontrivialNeighbours(id, adjacency) != 2; };

		if (general.drawPoints.value())
		{
			pipeline.enable(viewState, GL::FixedFunctionPipeline::PointShader, nullptr);
			pipeline.setModelMatrix(model);
			std::vector<Eigen::Vector3d> positions;
			std::vector<Eigen::Vector4f> pointColors;
			positions.reserve(static_cast<std::size_t>(graph.numNodes()));
			pointColors.reserve(static_cast<std::size_t>(graph.numNodes()));
			const Eigen::Vector4f pointColor = toFloat(general.pointColor.value());
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				if (!nodeShown(id, adjacency))
					return;
				Eigen::Vector4f c = pointColor;
				colorProperty(node.properties, c);
				Eigen::Vector3d p = node.position;
				if (flat)
					p.z() = 0.0;
				positions.push_back(p);
				pointColors.push_back(c);
			});
			GL::FixedFunctionPipeline::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(Utils::Span<const Eigen::Vector3d>(positions.data(), positions.size()), GL::detail::emptyBuffer<float>, Utils::Span<const Eigen::Vector4f>(pointColors.data(), pointColors.size())).assign(*m_pointBuffer);
			pipeline.setDefaultColor(general.pointColor.value());
			pipeline.setPointSmoothing(true);
			pipeline.setPointSize(general.pointSize.value());
			m_pointBuffer->bind();
			pipeline.draw(*m_pointBuffer, GL::VertexBuffer::Points);
			pipeline.setPointSmoothing(false);
			m_lastDraw.points = positions.size();
		}

		if (general.drawLines.value())
		{
			const Eigen::Vector3d z = viewState.zDir();
			const bool arrows = general.drawDirectionOnLines.value() && graph.type() == Graph::Type::Directed;
			int edgeFeature = -1;
			int nodeFeature = -1;
			if (colors.edgeFeatureName.value())
				edgeFeature = featureIndex(graph.edgeFeatureDescriptors(), *colors.edgeFeatureName.value());
			else if (colors.nodeFeatureName.value())
				nodeFeature = featureIndex(graph.nodeFeatureDescriptors(), *colors.nodeFeatureName.value());
			const std::size_t perEdge = arrows ? 6 : 2;
			std::vector<Eigen::Vector3d> positions;
			std::vector<Eigen::Vector4f> lineColors;
			positions.reserve(static_cast<std::size_t>(graph.numEdges()) * perEdge);
			lineColors.reserve(static_cast<std::size_t>(graph.numEdges()) * perEdge);
			const Eigen::Vector4f lineColor = toFloat(general.lineColor.value());
			// Looked up once: drawing adds a default mapper to a graph coloured by a feature.
			const GraphDataController::FeatureColorMapper* mapper = nullptr;
			if (edgeFeature >= 0 || nodeFeature >= 0)
				mapper = &const_cast<Graph&>(graph).components().getOrCreate<GraphDataController::FeatureColorMapper>();
			graph.forEachEdge([&](const Graph::EdgeInfo& edge, unsigned long, const Graph::NodeInfo& a, unsigned long, const Graph::NodeInfo& b) {
				Eigen::Vector4f ca;
				Eigen::Vector4f cb;
				if (edgeFeature >= 0)
					ca = cb = (*mapper)(edge.features[static_cast<std::size_t>(edgeFeature)]);
				else if (nodeFeature < 0)
				{
					ca = lineColor;
					colorProperty(edge.properties, ca);
					cb = ca;
				}
				else
				{
					ca = (*mapper)(a.features[static_cast<std::size_t>(nodeFeature)]);
					cb = (*mapper)(b.features[static_cast<std::size_t>(nodeFeature)]);
				}
				Eigen::Vector3d pa = a.position;
				Eigen::Vector3d pb = b.position;
				if (flat)
					pa.z() = pb.z() = 0.0;
				positions.push_back(pa);
				lineColors.push_back(ca);
				positions.push_back(pb);
				lineColors.push_back(cb);
				if (arrows)
				{
					const Eigen::Vector3d s = 0.2 * z.cross(Eigen::Vector3d(a.position - b.position));
					const Eigen::Vector3d e = b.position - a.position;
					// Flat graphs get flat arrowheads, like their lines.
					Eigen::Vector3d tip = b.position;
					Eigen::Vector3d left = b.position + s - 0.3 * e;
					Eigen::Vector3d right = b.position - s - 0.3 * e;
					if (flat)
						tip.z() = left.z() = right.z() = 0.0;
					for (const Eigen::Vector3d& p : {tip, left, tip, right})
					{
						positions.push_back(p);
						lineColors.push_back(cb);
					}
				}
			});
			GL::FixedFunctionPipeline::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(Utils::Span<const Eigen::Vector3d>(positions.data(), positions.size()), GL::detail::emptyBuffer<float>, Utils::Span<const Eigen::Vector4f>(lineColors.data(), lineColors.size())).assign(*m_lineBuffer);
			pipeline.enable(viewState, GL::FixedFunctionPipeline::LineShader, transparency);
			pipeline.setModelMatrix(model);
			pipeline.setLineWidth(general.lineWidth.value());
			m_lineBuffer->bind();
			pipeline.draw(*m_lineBuffer, GL::VertexBuffer::Lines);
			m_lastDraw.lineVertices = positions.size();
		}

		std::vector<Eigen::Matrix4d> rings;
		std::vector<double> values;
		using Mode = DisplayOptions::FeatureCircleOptions::ScalingMode;
		const bool raw = circles.scalingMode.value() == Mode::Raw;
		detail::gatherDiameters(m_graph, rings, raw ? nullptr : &values);
		if (circles.featureName.value())
		{
			pipeline.enable(viewState, GL::FixedFunctionPipeline::LineShader, transparency);
			pipeline.setDefaultColor(circles.circleColor.value());
			pipeline.setLineWidth(2.0);
			m_circleBuffer->bind();
			for (const Eigen::Matrix4d& ring : rings)
			{
				pipeline.setModelMatrix(model * ring);
				pipeline.draw(*m_circleBuffer, GL::VertexBuffer::LineLoop);
			}
			m_lastDraw.circles = rings.size();
		}
		pipeline.disable();
		glDisable(GL_LINE_SMOOTH);
		glDisable(GL_BLEND);

		if (circles.showLabels.value())
			for (std::size_t i = 0; i < rings.size(); ++i)
			{
				const auto [point, text] = detail::circleLabel(rings[i], raw || i >= values.size() ? nullptr : &values[i], circles.unitSuffix.value());
				renderLabel(viewState, (model * point.homogeneous()).head<3>(), text, 4.0);
			}

		if (general.drawPoints.value() && general.showNodeIndices.value())
			graph.forEachNode([&](unsigned long id, const Graph::NodeInfo& node, const Graph::Adjacency& adjacency) {
				if (!nodeShown(id, adjacency))
					return;
				// Flat graphs show their indices where their points are drawn.
				Eigen::Vector3d p = node.position;
				if (flat)
					p.z() = 0.0;
				renderLabel(viewState, (model * p.homogeneous()).head<3>(), std::to_string(id), 2.0);
			});
	}

	void GlGraph::renderLabel(const GL::ViewState& viewState, const Eigen::Vector3d& position, const std::string& text, double pixelOffset)
	{
		const auto j = viewState.unprojectPixelIncrement(position);
		const Eigen::Vector3d point = position + pixelOffset * j[0] + pixelOffset * j[1];
		GL::TextRenderer::Font font;
		font.family = "DejaVu Sans";
		font.size = 9;
		font.weight = 0;
		font.antialiased = 1;
		font.color = Eigen::Vector4f(1, 1, 1, 1);
		GL::InstanceManager<GL::TextRenderer>::get().renderTextWorld(viewState, point, text, font, 0, 2, true);
		++m_lastDraw.labels;
	}
}

// GlGraphRendering.cpp - GlGraph's drawing: points, coloured lines with arrowheads, feature rings
// and labels, all rebuilt from the graph and its display options on every draw.
#include "gui/GlGraph.h"

#include "graph/Graph.h"
#include "gui/FeatureCircles.h"
#include "gui/GraphDataController.h"
#include "gui/GraphVertexArrays.h"

#include "sdk/gl/draw/FixedFunctionPipeline.h"
#include "sdk/gl/scene/GlView.h"
#include "sdk/gl/draw/InstanceManager.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/StateGuard.h"
#include "sdk/gl/draw/TextRenderer.h"
#include "sdk/gl/wrap/VertexBuffer.h"
#include "sdk/gl/draw/ViewState.h"

#include <Eigen/Geometry>

#include <cmath>
#include <numbers>
#include <vector>

namespace Tervanix
{
	namespace
	{
		// Number of line-loop vertices used to draw the unit ring.
		constexpr int ringVertices = 40;

		Eigen::Vector4f toFloat(const Eigen::Vector4d& c)
		{
			return c.cast<float>();
		}

		int featureIndex(const std::vector<Graph::FeatureDescriptor>& descriptors, const std::string& name)
		{
			for (std::size_t i = 0; i < descriptors.size(); ++i)
				if (descriptors[i].name == name)
					return static_cast<int>(i);
			// -1 stands for "no such feature" when no descriptor has the name.
			return -1;
		}
	}

	GlGraph::GlGraph()
		: m_lineBuffer(std::make_unique<GL::VertexBuffer>(GL_STATIC_DRAW))
		, m_pointBuffer(std::make_unique<GL::VertexBuffer>(GL_STATIC_DRAW))
	{
		// The unit ring is a circle of 40 points in the z = 0 plane, stepped 2π/40 apart. It is
		// uploaded once and drawn as a line loop that closes back to the first point.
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
		// The graph's signals are disconnected before the buffers are released, so no matrix or
		// deletion callback reaches the object while it is being torn down.
		disconnectAllSignals();
		m_circleBuffer.reset();
		m_pointBuffer.reset();
		m_lineBuffer.reset();
	}

	void GlGraph::setGraph(const Graph* graph)
	{
		// Attaching the same graph again returns here, so its signals are never connected twice.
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
		// The model matrix is copied now and again on every change of the graph's matrix.
		setMatrix(graph->matrixToWorld());
		graph->signalMatrixChanged.connect(this, [this](const Data*) {
			if (m_graph)
				setMatrix(m_graph->matrixToWorld());
		});
		// On deletion the object detaches itself, so draw and bounds see no graph afterwards.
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
		// Slice3D and Volume views draw only graphs that are not flat. Slice2D views draw flat
		// graphs, and others only when the object is always visible. Any other kind of view draws
		// a non-flat graph only when the object is always visible.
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
		// The statistics are reset only past the early returns, so a skipped draw keeps the
		// previous numbers.
		m_lastDraw = {};

		// The guard restores the enable flags and the line and point state when draw returns.
		GL::StateGuard guard(GL::StateGuard::Enables | GL::StateGuard::LinesAndPoints);
		glEnable(GL_LINE_SMOOTH);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		auto* transparency = view.orderIndependentTransparency();
		auto& pipeline = GL::InstanceManager<GL::FixedFunctionPipeline>::get();

		// This uses the same test as the vertex arrays, so index labels appear only on nodes that
		// are drawn as points.
		auto nodeShown = [&](unsigned long id, const Graph::Adjacency& adjacency) { return detail::GraphVertexArrays::isDrawnNode(id, adjacency, general.onlyDrawNontrivialNodes.value()); };

		detail::GraphVertexArrays::Settings settings;
		settings.points = general.drawPoints.value();
		settings.onlyNontrivialNodes = general.onlyDrawNontrivialNodes.value();
		settings.pointColor = toFloat(general.pointColor.value());
		settings.lines = general.drawLines.value();
		settings.lineColor = toFloat(general.lineColor.value());
		settings.arrows = general.drawDirectionOnLines.value() && graph.type() == Graph::Type::Directed;
		settings.viewDirection = viewState.zDir();
		// An edge feature takes precedence over a node feature; a name the graph does not have
		// gives -1.
		if (colors.edgeFeatureName.value())
			settings.edgeFeature = featureIndex(graph.edgeFeatureDescriptors(), *colors.edgeFeatureName.value());
		else if (colors.nodeFeatureName.value())
			settings.nodeFeature = featureIndex(graph.nodeFeatureDescriptors(), *colors.nodeFeatureName.value());
		// Drawing adds a default mapper to a graph whose lines a feature colours.
		settings.mapper = [&graph]() -> const GraphDataController::FeatureColorMapper& { return const_cast<Graph&>(graph).components().getOrCreate<GraphDataController::FeatureColorMapper>(); };
		settings.flat = flat;
		// One set of arrays for every graph drawn on this thread: redrawing reuses their storage.
		thread_local detail::GraphVertexArrays arrays;
		arrays.build(graph, settings);

		if (settings.points)
		{
			const auto& points = arrays.points();
			pipeline.enable(viewState, GL::FixedFunctionPipeline::PointShader, nullptr);
			pipeline.setModelMatrix(model);
			// Positions and per-point colours are uploaded; no sizes are given, so the pipeline's
			// point size applies.
			GL::FixedFunctionPipeline::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(Utils::Span<const Eigen::Vector3d>(points.positions.data(), points.positions.size()), GL::detail::emptyBuffer<float>, Utils::Span<const Eigen::Vector4f>(points.colors.data(), points.colors.size())).assign(*m_pointBuffer);
			pipeline.setDefaultColor(general.pointColor.value());
			pipeline.setPointSmoothing(true);
			pipeline.setPointSize(general.pointSize.value());
			m_pointBuffer->bind();
			pipeline.draw(*m_pointBuffer, GL::VertexBuffer::Points);
			// Smoothing is switched off again before lines are drawn with the same pipeline.
			pipeline.setPointSmoothing(false);
			m_lastDraw.points = points.positions.size();
		}

		if (settings.lines)
		{
			const auto& lines = arrays.lines();
			GL::FixedFunctionPipeline::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(Utils::Span<const Eigen::Vector3d>(lines.positions.data(), lines.positions.size()), GL::detail::emptyBuffer<float>, Utils::Span<const Eigen::Vector4f>(lines.colors.data(), lines.colors.size())).assign(*m_lineBuffer);
			// Lines, like rings, take part in the view's order-independent transparency; points do
			// not.
			pipeline.enable(viewState, GL::FixedFunctionPipeline::LineShader, transparency);
			pipeline.setModelMatrix(model);
			pipeline.setLineWidth(general.lineWidth.value());
			m_lineBuffer->bind();
			pipeline.draw(*m_lineBuffer, GL::VertexBuffer::Lines);
			m_lastDraw.lineVertices = lines.positions.size();
		}

		std::vector<Eigen::Matrix4d> rings;
		std::vector<double> values;
		using Mode = DisplayOptions::FeatureCircleOptions::ScalingMode;
		// Raw scaling asks for no values, so labels show each ring's diameter in graph units.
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
				// The ring matrix maps the unit circle into graph coordinates, and the model
				// matrix maps those into the world.
				pipeline.setModelMatrix(model * ring);
				pipeline.draw(*m_circleBuffer, GL::VertexBuffer::LineLoop);
			}
			m_lastDraw.circles = rings.size();
		}
		// The pipeline is switched off before the text renderer draws the labels.
		pipeline.disable();
		glDisable(GL_LINE_SMOOTH);
		glDisable(GL_BLEND);

		if (circles.showLabels.value())
			for (std::size_t i = 0; i < rings.size(); ++i)
			{
				// Value i belongs to ring i; without a value, the label falls back to the
				// diameter.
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
		// The two columns of j are the world offsets of one pixel to the right and one pixel up at
		// this point. With an offset of 4, the text therefore sits 4 pixels right of the point and
		// 4 pixels above it at any zoom.
		const auto j = viewState.unprojectPixelIncrement(position);
		const Eigen::Vector3d point = position + pixelOffset * j[0] + pixelOffset * j[1];
		GL::TextRenderer::Font font;
		font.family = "DejaVu Sans";
		font.size = 9;
		font.weight = 0;
		font.antialiased = 1;
		font.color = Eigen::Vector4f(1, 1, 1, 1);
		GL::InstanceManager<GL::TextRenderer>::get().renderTextWorld(viewState, point, text, font, 0, 2, true);
		// Each label is counted, whether it shows a ring value or a node index.
		++m_lastDraw.labels;
	}
}

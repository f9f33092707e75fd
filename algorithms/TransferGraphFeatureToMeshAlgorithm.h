// TransferGraphFeatureToMeshAlgorithm.h - colours the vertices of a surface mesh by an edge feature
// of a graph (the "diameter" of a centerline onto the vessel surface).
#pragma once

#include "graph/Graph.h"
#include "frame/Parameter.h"
#include "sdk/lib/Algorithm.h"

#include <string>
#include <vector>

namespace Tervanix
{
	class Mesh;

	class TransferGraphFeatureToMeshAlgorithm : public Algorithm
	{
	public:
		/// Both stay the caller's; the mesh's normals and colours are changed in place.
		TransferGraphFeatureToMeshAlgorithm(Graph& graph, Mesh& mesh);
		~TransferGraphFeatureToMeshAlgorithm() override;

		/// Exactly two entries: one graph and one mesh, in either order.
		static bool createCompatible(const DataList& data, Algorithm** out);

		void compute() override;

		/// One value per mesh vertex: the mean feature of the first node, nearest first within the
		/// search radius, that lies behind the surface along the vertex normal; 0 where there is
		/// none. Recomputes the vertex normals and the feature range.
		std::vector<double> getPerVertexFeatures();
		/// Colours every vertex red, scaled by its value's place in the feature range.
		void setPerVertexColor(std::vector<double> values);

		/// The inputs, as given to the constructor.
		Graph* graph() const { return m_graph; }
		Mesh* mesh() const { return m_mesh; }

		/// The range of the feature values read by the last getPerVertexFeatures().
		double minimum() const { return m_minimum; }
		double maximum() const { return m_maximum; }

		Parameter<std::string> m_edgeFeatureName{"edgeFeatureName", ""};
		/// The search radius as a fraction of the largest feature value.
		Parameter<float> m_searchRange{"searchRange", 0.9f};

	private:
		Graph* m_graph;
		Mesh* m_mesh;
		double m_minimum;
		double m_maximum;
		// Vertices of the last getPerVertexFeatures() that found no node: with nodes in reach only
		// in front of the surface, and with none in reach.
		int m_verticesFacingAway = 0;
		int m_verticesOutOfReach = 0;
		double m_searchRadius = 0.0;
	};
}

// GraphStorageFixtures.h - graphs, temporary folders and comparisons shared by the storage tests.
#pragma once

#include "graph/Graph.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <unistd.h>

namespace Tervanix::StorageTest
{
	/// A folder of its own for each test, removed afterwards.
	class TempDir
	{
	public:
		TempDir()
		{
			static int counter = 0;
			m_path = std::filesystem::temp_directory_path() / ("tvx-storage-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
			std::filesystem::create_directories(m_path);
		}
		~TempDir()
		{
			std::error_code ec;
			std::filesystem::remove_all(m_path, ec);
		}
		std::string file(const std::string& name) const { return (m_path / name).string(); }
		const std::filesystem::path& path() const { return m_path; }
		std::size_t entries() const { return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_path), std::filesystem::directory_iterator())); }

	private:
		std::filesystem::path m_path;
	};

	inline std::string readFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	inline void writeFile(const std::string& path, const std::string& bytes)
	{
		std::ofstream(path, std::ios::binary) << bytes;
	}

	inline std::uint64_t bits(double v)
	{
		return std::bit_cast<std::uint64_t>(v);
	}

	/// The graph of the 22-line GraphML example: 3-D, directed, nodes 1 (0,0,0) and 2 (1,2.5,0.1),
	/// edge 1->2 with diameter 0.5.
	inline Graph exampleGraph()
	{
		Graph g(Graph::Type::Directed, Graph::Dimension::ThreeD);
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(0, 0, 0), {}));
		g.addNode(Graph::NodeInfo(Eigen::Vector3d(1, 2.5, 0.1), {}));
		g.addEdge(1, 2, Graph::EdgeInfo{{0.5}, {}});
		return g;
	}

	/// A graph with what storage gets wrong easily: id gaps, a self loop, several features, a
	/// name with XML's special characters, values -0, 1e-7, subnormals and 1e300.
	inline Graph awkwardGraph(Graph::Type type, Graph::Dimension dimension)
	{
		Graph g(type, dimension);
		g.getOrCreateEdgeFeatureIdx("length", 1.0);
		g.getOrCreateEdgeFeatureIdx("we<'&\"ird", 0.0);
		g.getOrCreateNodeFeatureIdx("radius", 0.0);
		g.getOrCreateNodeFeatureIdx("label id", 0.0);
		const double sub = std::numeric_limits<double>::denorm_min();
		const double values[] = {-0.0, 1e-7, sub, 1e300, -2.2250738585072014e-308, 0.1, 1.0 / 3.0, -123456.789};
		const unsigned long ids[] = {2, 3, 7, 8, 20};
		for (int i = 0; i < 5; ++i)
		{
			const double z = dimension == Graph::Dimension::ThreeD ? values[(i + 2) % 8] : 0.0;
			g.addOrReplaceNode(ids[i], Graph::NodeInfo(Eigen::Vector3d(values[i], values[(i + 1) % 8], z), {values[(i + 3) % 8], double(i)}));
		}
		g.addEdge(2, 3, Graph::EdgeInfo{{0.5, 1e-7, sub}, {}});
		g.addEdge(3, 7, Graph::EdgeInfo{{-0.0, 1e300, 3.0}, {}});
		g.addEdge(7, 7, Graph::EdgeInfo{{2.0, 0.1, -1.0}, {}}); // a self loop
		g.addEdge(20, 2, Graph::EdgeInfo{{4.0, 5.0, 6.0}, {}});
		if (type == Graph::Type::Directed)
			g.addEdge(3, 2, Graph::EdgeInfo{{7.0, 8.0, 9.0}, {}});
		return g;
	}

	/// The world position of a node: the first three rows of the matrix applied to it.
	inline Eigen::Vector3d world(const Graph& g, const Eigen::Vector3d& p)
	{
		const Eigen::Matrix4d m = g.matrixToWorld();
		Eigen::Vector3d w;
		for (int r = 0; r < 3; ++r)
			w[r] = m(r, 0) * p.x() + m(r, 1) * p.y() + m(r, 2) * p.z() + m(r, 3);
		return w;
	}
}

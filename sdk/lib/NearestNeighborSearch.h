// NearestNeighborSearch.h - nearest-neighbour and radius queries over a fixed set of 3-D points,
// answered nearest first with ties broken by the lower point index.
#pragma once

#include <Eigen/Core>

#include <memory>
#include <vector>

namespace Tervanix
{
	class NearestNeighborSearch
	{
	public:
		NearestNeighborSearch();
		~NearestNeighborSearch();
		NearestNeighborSearch(NearestNeighborSearch&&) noexcept;
		NearestNeighborSearch& operator=(NearestNeighborSearch&&) noexcept;

		/// Indexes the points after the affine transform (4 x 4); queries are in the transformed
		/// space and answer with indices into `points`. Replaces an earlier index. Points with a
		/// coordinate that is not finite are left out of the index.
		template <typename T, int Dim>
		void buildIndex(const std::vector<Eigen::Matrix<T, Dim, 1>>& points, const Eigen::Matrix4d& transform = Eigen::Matrix4d::Identity());

		/// Number of points indexed.
		int size() const;

		/// Every point within distance r of p (inclusive), nearest first, equal distances by
		/// ascending index. False, with empty results, for an empty index, a query that is not
		/// finite or a radius that is negative or NaN.
		bool findNearestNeighborsRadius(const Eigen::Vector3d& p, double r, std::vector<int>& indices, std::vector<double>* distances = nullptr) const;
		/// The k nearest points (fewer when the index holds fewer), nearest first, equal distances
		/// by ascending index; distances are Euclidean. False as above or for k < 1.
		bool findNearestNeighbors(const Eigen::Vector3d& p, int k, std::vector<int>& indices, std::vector<double>* distances = nullptr) const;

	private:
		struct Index;
		std::unique_ptr<Index> m_index;
	};

	extern template void NearestNeighborSearch::buildIndex<double, 3>(const std::vector<Eigen::Matrix<double, 3, 1>>&, const Eigen::Matrix4d&);
	extern template void NearestNeighborSearch::buildIndex<float, 3>(const std::vector<Eigen::Matrix<float, 3, 1>>&, const Eigen::Matrix4d&);
}

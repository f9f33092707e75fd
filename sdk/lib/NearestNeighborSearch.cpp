// NearestNeighborSearch.cpp - a k-d tree (nanoflann) over the transformed points.
#include "sdk/lib/NearestNeighborSearch.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace Tervanix
{
	// Owns the transformed points and the nanoflann tree over them; buildIndex builds a fresh one
	// and swaps it in whole.
	struct NearestNeighborSearch::Index
	{
		/// The adaptor nanoflann reads the points through.
		struct Points
		{
			// positions and original grow in step, so a tree id i names positions[i] and the
			// caller's index original[i].
			std::vector<Eigen::Vector3d> positions;
			/// Index into the caller's point list of each indexed position.
			std::vector<int> original;

			std::size_t kdtree_get_point_count() const { return positions.size(); }
			double kdtree_get_pt(std::size_t i, std::size_t dim) const { return positions[i][static_cast<Eigen::Index>(dim)]; }
			template <typename Box>
			bool kdtree_get_bbox(Box&) const
			{
				// Returning false has nanoflann compute the bounding box from the points itself.
				return false;
			}
		};
		using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Points>, Points, 3, std::uint32_t>;

		Points points;
		// The tree keeps a reference to points; it stays valid because the Index lives on the heap
		// and only its pointer moves.
		std::unique_ptr<Tree> tree;

		/// Sorts by distance, then by the caller's index, and writes the results out.
		void finish(std::vector<std::pair<std::uint32_t, double>>& found, std::vector<int>& indices, std::vector<double>* distances) const
		{
			// Ties on squared distance go to the lower caller index: two points at squared
			// distance 4 with caller indices 7 and 3 come out as 3, then 7, whatever the tree's
			// order.
			std::sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
				if (a.second != b.second)
					return a.second < b.second;
				return points.original[a.first] < points.original[b.first];
			});
			indices.reserve(found.size());
			// found holds squared distances, so the square root gives Euclidean ones.
			for (const auto& [i, squared] : found)
			{
				indices.push_back(points.original[i]);
				if (distances)
					distances->push_back(std::sqrt(squared));
			}
		}
	};

	NearestNeighborSearch::NearestNeighborSearch() = default;
	NearestNeighborSearch::~NearestNeighborSearch() = default;
	NearestNeighborSearch::NearestNeighborSearch(NearestNeighborSearch&&) noexcept = default;
	NearestNeighborSearch& NearestNeighborSearch::operator=(NearestNeighborSearch&&) noexcept = default;

	template <typename T, int Dim>
	void NearestNeighborSearch::buildIndex(const std::vector<Eigen::Matrix<T, Dim, 1>>& points, const Eigen::Matrix4d& transform)
	{
		static_assert(Dim == 3, "the search indexes 3-D points");
		auto index = std::make_unique<Index>();
		index->points.positions.reserve(points.size());
		index->points.original.reserve(points.size());
		const Eigen::Matrix3d linear = transform.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = transform.topRightCorner<3, 1>();
		for (std::size_t i = 0; i < points.size(); ++i)
		{
			// Only the top three rows of the transform are used: a linear part plus a translation.
			const Eigen::Vector3d p = linear * points[i].template cast<double>() + translation;
			// A skipped point leaves a gap in original, so results still name positions in the
			// caller's list.
			if (!p.allFinite())
				continue;
			index->points.positions.push_back(p);
			index->points.original.push_back(static_cast<int>(i));
		}
		// Built before m_index is replaced, so an earlier index stays in place until this one
		// exists; 10 is the leaf size.
		index->tree = std::make_unique<Index::Tree>(3, index->points, nanoflann::KDTreeSingleIndexAdaptorParams(10));
		m_index = std::move(index);
	}

	// Only double and float 3-D points can be indexed, matching the extern declarations.
	template void NearestNeighborSearch::buildIndex<double, 3>(const std::vector<Eigen::Matrix<double, 3, 1>>&, const Eigen::Matrix4d&);
	template void NearestNeighborSearch::buildIndex<float, 3>(const std::vector<Eigen::Matrix<float, 3, 1>>&, const Eigen::Matrix4d&);

	int NearestNeighborSearch::size() const
	{
		return m_index ? static_cast<int>(m_index->points.positions.size()) : 0;
	}

	bool NearestNeighborSearch::findNearestNeighborsRadius(const Eigen::Vector3d& p, double r, std::vector<int>& indices, std::vector<double>* distances) const
	{
		indices.clear();
		if (distances)
			distances->clear();
		// !(r >= 0.0) rejects NaN as well as negative radii, since any comparison with NaN is
		// false.
		if (size() == 0 || !p.allFinite() || !(r >= 0.0))
			return false;
		// nanoflann keeps points strictly nearer than the radius; the next double up makes the
		// query inclusive.
		const double squared = std::nextafter(r * r, std::numeric_limits<double>::infinity());
		std::vector<std::pair<std::uint32_t, double>> found;
		// Results are left unsorted here (the last argument), because finish sorts them anyway.
		m_index->tree->radiusSearch(p.data(), squared, found, nanoflann::SearchParams(32, 0.0f, false));
		m_index->finish(found, indices, distances);
		return true;
	}

	bool NearestNeighborSearch::findNearestNeighbors(const Eigen::Vector3d& p, int k, std::vector<int>& indices, std::vector<double>* distances) const
	{
		indices.clear();
		if (distances)
			distances->clear();
		if (size() == 0 || !p.allFinite() || k < 1)
			return false;
		// k is clamped to the index size: asking 50 of 20 points gives buffers for 20.
		const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(k), m_index->points.positions.size());
		std::vector<std::uint32_t> ids(wanted);
		std::vector<double> squared(wanted);
		// Only the first n entries that knnSearch reports are used.
		const std::size_t n = m_index->tree->knnSearch(p.data(), wanted, ids.data(), squared.data());
		std::vector<std::pair<std::uint32_t, double>> found;
		found.reserve(n);
		for (std::size_t i = 0; i < n; ++i)
			found.emplace_back(ids[i], squared[i]);
		// Sorted again so that equal distances follow the caller's index rather than the tree's
		// order.
		m_index->finish(found, indices, distances);
		return true;
	}
}

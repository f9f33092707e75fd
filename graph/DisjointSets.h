// DisjointSets.h - the plug-in's one union-find: Kruskal, connected components and the cycle test
// join sets of node indices with it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace Tervanix
{
	/// Sets over the indices 0 .. n-1 (a NodeNumbering's, for graphs), joined by rank with path
	/// halving, so that each operation costs nearly constant time.
	class DisjointSets
	{
	public:
		explicit DisjointSets(std::size_t count);

		std::size_t size() const { return m_parent.size(); }
		/// The root of i's set. Indices must be below size().
		int find(int i) { return find(m_parent, i); }
		/// Joins the sets of a and b; false when they were one set already.
		bool unite(int a, int b) { return unite(m_parent, m_rank, a, b); }
		bool sameSet(int a, int b) { return find(a) == find(b); }

		/// The operations on arrays the caller holds, for code that keeps parent and rank itself.
		/// find: p = parent[i]; while parent[p] != p, parent[p] = parent[parent[p]] and p = parent[p]
		/// (parent[i] itself is not rewritten).
		static int find(std::span<int> parent, int i)
		{
			int p = parent[static_cast<std::size_t>(i)];
			while (parent[static_cast<std::size_t>(p)] != p)
			{
				const auto sp = static_cast<std::size_t>(p);
				parent[sp] = parent[static_cast<std::size_t>(parent[sp])];
				p = parent[sp];
			}
			return p;
		}
		/// The lower rank goes below the higher; on equal ranks a's root stays root and grows.
		static bool unite(std::span<int> parent, std::span<int> rank, int a, int b)
		{
			const int ra = find(parent, a);
			const int rb = find(parent, b);
			if (ra == rb)
				return false;
			const auto sa = static_cast<std::size_t>(ra);
			const auto sb = static_cast<std::size_t>(rb);
			if (rank[sa] < rank[sb])
				parent[sa] = rb;
			else
			{
				parent[sb] = ra;
				if (rank[sa] == rank[sb])
					++rank[sa];
			}
			return true;
		}

	private:
		std::vector<int> m_parent;
		std::vector<int> m_rank;
	};
}

// GraphImpl.h - the generic adjacency store: nodes by id, each with a payload and an ordered map
// from neighbour id to an edge payload.
#pragma once

#include <map>

namespace Tervanix::detail
{
	/// A plain two-level store without operations of its own: its owner works on the maps directly
	/// (operator[] creates missing nodes and entries). Both levels iterate in ascending id, which is
	/// the order every iteration over a graph promises.
	template <typename EdgeData, typename NodeData, typename Id>
	struct GraphImpl
	{
		using IdType = Id;
		using Adjacency = std::map<Id, EdgeData>;

		struct Node
		{
			NodeData data{};
			/// Neighbour id to edge payload.
			Adjacency adjacency;

			bool operator==(const Node&) const = default;
		};

		using NodeMap = std::map<Id, Node>;

		NodeMap nodes;

		bool operator==(const GraphImpl&) const = default;
	};
}

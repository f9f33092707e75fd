// GraphTervanixFilePlugin.h - the graph record (type 158323) of the host's native data file.
#pragma once

#include "sdk/lib/TervanixFilePlugin.h"

namespace Tervanix
{
	/// Writes and reads a graph as one raw, little-endian record: "GRAPH:" "METADATA:" with the
	/// matrix, type, dimension, maxNodeId and feature descriptors, then "NODES:" and "EDGES:" with
	/// ids, positions, feature values and attribute texts. Every read is checked against the bytes
	/// left in the block; a record that does not fit gives an error and false.
	class GraphTervanixFilePlugin : public TervanixFilePlugin
	{
	public:
		static constexpr unsigned int recordType = 158323;

		GraphTervanixFilePlugin();
		~GraphTervanixFilePlugin() override;

		/// A new undirected 3-D graph for the record type, else null.
		std::unique_ptr<Data> loadInstance(unsigned int type, unsigned int version) override;
		/// The record type for a Graph, else 0.
		unsigned int saveType(const Data* data) override;
		bool load(unsigned int type, Data* data, std::istream& in, Progress* progress) override;
		using TervanixFilePlugin::save;
		bool save(Data* data, std::ostream& out, Progress* progress) override;
	};
}

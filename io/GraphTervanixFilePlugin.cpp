// GraphTervanixFilePlugin.cpp - writes and reads the graph record, checking every read against
// the bytes left in the block, so no count can make the reader loop, allocate or read beyond it.
#include "io/GraphTervanixFilePlugin.h"

#include "graph/Graph.h"
#include "frame/PluginLog.h"
#include "sdk/core/PropertiesIO.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Tervanix
{
	namespace
	{
		// Every error this file reports goes through here at Error level, with an empty second
		// argument to logLazy.
		void logError(const std::string& text)
		{
			logLazy(Log::Error, "", [&] { return text; });
		}

		// Collects the record in a buffer and hands it to the stream once the buffer reaches 65536
		// bytes. Only integer() checks the size, so text bytes wait until the next integer or
		// finish(). finish() must end every record, or the last bytes never reach the stream.
		class RecordWriter
		{
		public:
			explicit RecordWriter(std::ostream& out)
				: m_out(out)
			{
			}

			void bytes(std::string_view b) { m_buffer.append(b); }

			template <typename T>
			void integer(T v)
			{
				// Little-endian whatever the host order: byte i holds bits 8i to 8i+7, so the u32
				// 0x01020304 goes out as 04 03 02 01.
				for (std::size_t i = 0; i < sizeof(T); ++i)
					m_buffer += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
				flushIfLarge();
			}

			// A double goes out as its 8 raw bits, so NaN, infinities and -0.0 read back bit for
			// bit.
			void real(double v) { integer(std::bit_cast<std::uint64_t>(v)); }

			/// u32 length and the bytes; false for a text longer than a u32 can count.
			bool text(std::string_view t)
			{
				// The length prefix is a u32, so a longer text would write a wrong count; refusing
				// it keeps the record readable.
				if (t.size() > std::numeric_limits<std::uint32_t>::max())
					return false;
				integer(static_cast<std::uint32_t>(t.size()));
				bytes(t);
				return true;
			}

			/// False when the stream refused any of the data.
			bool finish()
			{
				// Stream error flags stay set once raised, so this one check after the final flush
				// covers every earlier write.
				flush();
				m_out.flush();
				return static_cast<bool>(m_out);
			}

		private:
			void flushIfLarge()
			{
				// 1u << 16 is 65536 bytes.
				if (m_buffer.size() >= (1u << 16))
					flush();
			}
			void flush()
			{
				m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
				m_buffer.clear();
			}

			std::ostream& m_out;
			std::string m_buffer;
		};

		/// Reads from the record's bytes in memory; every read says whether the bytes were there.
		class RecordReader
		{
		public:
			// Holds a private copy of the whole record. m_pos only moves forward, and each read
			// checks its size against left() before advancing, so left() never wraps.
			explicit RecordReader(std::string data)
				: m_data(std::move(data))
			{
			}

			std::size_t left() const { return m_data.size() - m_pos; }

			bool bytes(std::size_t n, std::string& out)
			{
				if (n > left())
					return false;
				out.assign(m_data.data() + m_pos, n);
				m_pos += n;
				return true;
			}

			bool marker(std::string_view expected)
			{
				// The size check comes first, so memcmp never reads past the end of the data.
				if (expected.size() > left() || std::memcmp(m_data.data() + m_pos, expected.data(), expected.size()) != 0)
					return false;
				m_pos += expected.size();
				return true;
			}

			template <typename T>
			bool integer(T& v)
			{
				// Mirrors RecordWriter::integer: the bytes 04 03 02 01 read as a u32 give
				// 0x01020304.
				if (sizeof(T) > left())
					return false;
				std::uint64_t r = 0;
				for (std::size_t i = 0; i < sizeof(T); ++i)
					r |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i);
				m_pos += sizeof(T);
				v = static_cast<T>(r);
				return true;
			}

			bool real(double& v)
			{
				std::uint64_t bits = 0;
				if (!integer(bits))
					return false;
				v = std::bit_cast<double>(bits);
				return true;
			}

			bool text(std::string& out)
			{
				std::uint32_t length = 0;
				// The length is checked against the bytes left before assign, so a damaged length
				// such as 0xFFFFFFFF fails without allocating.
				return integer(length) && bytes(length, out);
			}

		private:
			std::string m_data;
			std::size_t m_pos = 0;
		};

		/// The stream's bytes, at most `limit` of them.
		std::string readAll(std::istream& in, unsigned long long limit)
		{
			// Reads in 64 KiB pieces until `limit` bytes are in. A short read means end of stream
			// or an error, and ends the loop with what arrived.
			std::string data;
			char buffer[1 << 16];
			while (data.size() < limit)
			{
				const auto want = static_cast<std::streamsize>(std::min<unsigned long long>(sizeof(buffer), limit - data.size()));
				in.read(buffer, want);
				data.append(buffer, static_cast<std::size_t>(in.gcount()));
				if (in.gcount() < want)
					break;
			}
			return data;
		}

		bool writeDescriptors(RecordWriter& w, const std::vector<Graph::FeatureDescriptor>& descriptors)
		{
			// The layout is a u32 count, then each descriptor as a u32 name length, the name bytes
			// and an 8-byte default value.
			w.integer(static_cast<std::uint32_t>(descriptors.size()));
			for (const auto& d : descriptors)
			{
				if (!w.text(d.name))
				{
					logError("Feature name too long");
					return false;
				}
				w.real(d.defaultValue);
			}
			return true;
		}

		bool writeAttributes(RecordWriter& w, const Properties& properties)
		{
			// A length of 0 stands for no attributes; readAttributes then leaves the properties as
			// they are.
			if (properties.isEmpty())
			{
				w.integer(std::uint32_t(0));
				return true;
			}
			auto text = PropertiesIO::saveToString(properties, PropertiesIO::Text, "");
			if (!text)
			{
				logError("Failed to serialize attributes");
				return false;
			}
			if (!w.text(*text))
			{
				logError("Attribute string too long");
				return false;
			}
			return true;
		}

		constexpr const char* truncated = "Graph record ends early: it is truncated or damaged";

		/// NF or EF descriptors; the count is bounded by the bytes left (12 per descriptor at least).
		bool readDescriptors(RecordReader& r, std::vector<Graph::FeatureDescriptor>& out, const char* kind)
		{
			// At least 12 bytes per descriptor: a 4-byte name length plus an 8-byte default, with
			// an empty name. For example, 100 bytes left allow at most 8. The loop and the
			// push_backs are bounded before anything is read.
			std::uint32_t count = 0;
			if (!r.integer(count))
			{
				logError(truncated);
				return false;
			}
			if (count > r.left() / 12)
			{
				logError(std::string("Graph record claims ") + std::to_string(count) + " " + kind + " features, more than its remaining " + std::to_string(r.left()) + " bytes can hold");
				return false;
			}
			for (std::uint32_t i = 0; i < count; ++i)
			{
				Graph::FeatureDescriptor d;
				if (!r.text(d.name) || !r.real(d.defaultValue))
				{
					logError(truncated);
					return false;
				}
				out.push_back(std::move(d));
			}
			return true;
		}

		// `failure` goes to the Error log alone; the parser's detail goes only to the Debug log.
		bool readAttributes(RecordReader& r, Properties& properties, const char* failure)
		{
			std::uint32_t length = 0;
			if (!r.integer(length))
			{
				logError(truncated);
				return false;
			}
			if (length == 0)
				return true;
			std::string text;
			if (!r.bytes(length, text))
			{
				logError(truncated);
				return false;
			}
			std::string error;
			auto parsed = PropertiesIO::loadFromString(text, PropertiesIO::Text, &error);
			if (!parsed)
			{
				logLazy(Log::Debug, "", [&] { return std::string(failure) + ": " + error; });
				logError(failure);
				return false;
			}
			properties = std::move(*parsed);
			return true;
		}
	}

	GraphTervanixFilePlugin::GraphTervanixFilePlugin()
		: TervanixFilePlugin(recordType, 0)
	{
	}

	GraphTervanixFilePlugin::~GraphTervanixFilePlugin() = default;

	// The record's flags are applied later by load; this instance supplies the undirected 3-D
	// starting point.
	std::unique_ptr<Data> GraphTervanixFilePlugin::loadInstance(unsigned int type, unsigned int)
	{
		if (type != blockType())
			return nullptr;
		return std::make_unique<Graph>(Graph::Type::Undirected, Graph::Dimension::ThreeD);
	}

	unsigned int GraphTervanixFilePlugin::saveType(const Data* data)
	{
		// A Graph is saved under blockType() plus typeOffset(); any other data gets 0.
		return dynamic_cast<const Graph*>(data) ? blockType() + typeOffset() : 0;
	}

	bool GraphTervanixFilePlugin::save(Data* data, std::ostream& out, Progress*)
	{
		const auto* graph = dynamic_cast<const Graph*>(data);
		if (!graph)
			return false;

		// The field order here is the exact order load reads: markers, 16 matrix doubles, two flag
		// bytes, maxNodeId, node descriptors, edge descriptors, nodes, then edges.
		RecordWriter w(out);
		w.bytes("GRAPH:");
		w.bytes("METADATA:");
		const Eigen::Matrix4d m = graph->matrixToWorld();
		for (int i = 0; i < 16; ++i)
			w.real(m.data()[i]); // Eigen stores column-major: m00, m10, m20, m30, m01, ...
		w.integer(std::uint8_t(graph->type() == Graph::Type::Directed ? 1 : 0));
		w.integer(std::uint8_t(graph->dimension() == Graph::Dimension::TwoD ? 1 : 0));
		// maxNodeId is stored apart from the node ids and is restored before any node is added.
		w.integer(std::uint64_t(graph->maxNodeId()));
		if (!writeDescriptors(w, graph->nodeFeatureDescriptors()) || !writeDescriptors(w, graph->edgeFeatureDescriptors()))
			return false;

		const std::size_t nodeFeatures = graph->nodeFeatureDescriptors().size();
		const std::size_t edgeFeatures = graph->edgeFeatureDescriptors().size();
		w.bytes("NODES:");
		// load reads exactly this many entries, so forEachNode must visit numNodes() nodes.
		w.integer(std::uint64_t(graph->numNodes()));
		bool nodesOk = true;
		// Once an attribute write fails, the flag makes the remaining callbacks return at once,
		// and save returns false without finish().
		graph->forEachNode([&](unsigned long id, const Graph::NodeInfo& node) {
			if (!nodesOk)
				return;
			w.integer(std::uint64_t(id));
			for (int c = 0; c < 3; ++c)
				w.real(node.position[c]);
			// Exactly one value per descriptor, whatever the vector holds, so the record stays readable.
			for (std::size_t i = 0; i < nodeFeatures; ++i)
				w.real(i < node.features.size() ? node.features[i] : graph->nodeFeatureDescriptors()[i].defaultValue);
			nodesOk = writeAttributes(w, node.properties);
		});
		if (!nodesOk)
			return false;

		w.bytes("EDGES:");
		w.integer(std::uint64_t(graph->numEdges()));
		bool ok = true;
		// Each edge entry is its two end ids, one value per edge descriptor, then its attribute
		// text.
		graph->forEachEdgeReadingFeatures([&](const Graph::EdgeInfo& edge, unsigned long a, unsigned long b) {
			if (!ok)
				return;
			w.integer(std::uint64_t(a));
			w.integer(std::uint64_t(b));
			for (std::size_t i = 0; i < edgeFeatures; ++i)
				w.real(i < edge.features.size() ? edge.features[i] : graph->edgeFeatureDescriptors()[i].defaultValue);
			ok = writeAttributes(w, edge.properties);
		});
		if (!ok)
			return false;
		if (!w.finish())
		{
			logError("Failed to write graph record: the stream did not accept the data");
			return false;
		}
		return true;
	}

	bool GraphTervanixFilePlugin::load(unsigned int, Data* data, std::istream& in, Progress*)
	{
		auto* graph = dynamic_cast<Graph*>(data);
		if (!graph)
			return false;
		// Cleared first, so the record's descriptors replace the graph's own rather than being
		// added after them.
		graph->clearFeatureDescriptors();

		// Inside a native file the block size bounds the record; a bare stream is read to its end.
		const unsigned long long limit = blockSize() > 0 ? blockSize() : std::numeric_limits<unsigned long long>::max();
		// With blockSize() set, bytes of the following block are never taken into the record.
		RecordReader r(readAll(in, limit));

		if (!r.marker("GRAPH:"))
		{
			logError("Invalid header");
			return false;
		}
		if (!r.marker("METADATA:"))
		{
			logError("Invalid metadata header");
			return false;
		}
		// Filled in the same column-major order in which save wrote it.
		Eigen::Matrix4d m;
		for (int i = 0; i < 16; ++i)
			if (!r.real(m.data()[i]))
			{
				logError(truncated);
				return false;
			}
		std::uint8_t directed = 0, twoD = 0;
		std::uint64_t maxNodeId = 0;
		if (!r.integer(directed) || !r.integer(twoD) || !r.integer(maxNodeId))
		{
			logError(truncated);
			return false;
		}
		// Applied only after all the metadata bytes are read. A later failure returns false with
		// these settings, the descriptors and any nodes already added left in the graph.
		graph->setMatrixToWorld(m);
		// A zero flag leaves the type unchanged: undirected for a graph from loadInstance.
		if (directed != 0)
			graph->setType(Graph::Type::Directed);
		graph->setDimension(twoD != 0 ? Graph::Dimension::TwoD : Graph::Dimension::ThreeD);
		graph->setMaxNodeId(maxNodeId);

		std::vector<Graph::FeatureDescriptor> nodeDescriptors, edgeDescriptors;
		if (!readDescriptors(r, nodeDescriptors, "node"))
			return false;
		// Added in record order, so feature i of each node matches descriptor i.
		for (auto& d : nodeDescriptors)
			graph->addNodeFeatureDescriptors({d});
		if (!readDescriptors(r, edgeDescriptors, "edge"))
			return false;
		for (auto& d : edgeDescriptors)
			graph->addEdgeFeatureDescriptors({d});
		const std::size_t nodeFeatures = nodeDescriptors.size();
		const std::size_t edgeFeatures = edgeDescriptors.size();

		if (!r.marker("NODES:"))
		{
			logError("Invalid nodes header");
			return false;
		}
		std::uint64_t nodeCount = 0;
		if (!r.integer(nodeCount))
		{
			logError(truncated);
			return false;
		}
		// A node entry is an 8-byte id, 24 bytes of position, 8 bytes per feature and a 4-byte
		// attribute length. With 2 features that is 52 bytes, so 1000 bytes left allow 19 nodes.
		const std::size_t nodeEntry = 36 + 8 * nodeFeatures;
		if (nodeCount > r.left() / nodeEntry)
		{
			logError("Graph record claims " + std::to_string(nodeCount) + " nodes, more than its remaining " + std::to_string(r.left()) + " bytes can hold");
			return false;
		}
		for (std::uint64_t n = 0; n < nodeCount; ++n)
		{
			std::uint64_t id = 0;
			Eigen::Vector3d position;
			// Sized to the descriptor count, so every node carries one value per descriptor.
			std::vector<double> features(nodeFeatures);
			bool ok = r.integer(id) && r.real(position.x()) && r.real(position.y()) && r.real(position.z());
			for (std::size_t i = 0; ok && i < nodeFeatures; ++i)
				ok = r.real(features[i]);
			if (!ok)
			{
				logError(truncated);
				return false;
			}
			Graph::NodeInfo node(position, std::move(features));
			if (!readAttributes(r, node.properties, "Failed to deserialize node attributes"))
				return false;
			graph->addOrReplaceNode(id, std::move(node));
		}

		if (!r.marker("EDGES:"))
		{
			logError("Invalid edges header");
			return false;
		}
		std::uint64_t edgeCount = 0;
		if (!r.integer(edgeCount))
		{
			logError(truncated);
			return false;
		}
		// An edge entry is two 8-byte ids, 8 bytes per feature and a 4-byte attribute length: 20 +
		// 8 × features.
		const std::size_t edgeEntry = 20 + 8 * edgeFeatures;
		if (edgeCount > r.left() / edgeEntry)
		{
			logError("Graph record claims " + std::to_string(edgeCount) + " edges, more than its remaining " + std::to_string(r.left()) + " bytes can hold");
			return false;
		}
		// Edges go in by batches: the graph fetches the ends of a batch ahead of inserting them.
		std::vector<Graph::EdgeToAdd> batch;
		for (std::uint64_t n = 0; n < edgeCount; ++n)
		{
			std::uint64_t a = 0, b = 0;
			Graph::EdgeInfo edge;
			edge.features.resize(edgeFeatures);
			bool ok = r.integer(a) && r.integer(b);
			for (std::size_t i = 0; ok && i < edgeFeatures; ++i)
				ok = r.real(edge.features[i]);
			if (!ok)
			{
				logError(truncated);
				return false;
			}
			if (!readAttributes(r, edge.properties, "Failed to deserialize edge attributes"))
				return false;
			// All nodes are read before any edge, so an end missing here is absent from the whole
			// record. Edges from batches already passed to addEdges stay in the graph.
			for (std::uint64_t end : {a, b})
				if (!graph->hasNode(end))
				{
					logError("Edge " + std::to_string(a) + "-" + std::to_string(b) + " names node " + std::to_string(end) + ", which the record does not contain");
					return false;
				}
			batch.push_back({a, b, std::move(edge)});
			// `batch = {}` makes the moved-from vector empty and valid again for the next batch.
			if (batch.size() == Graph::edgeBatchSize)
			{
				graph->addEdges(std::move(batch));
				batch = {};
			}
		}
		// The last, partial batch; it is empty when edgeCount is 0 or an exact multiple of
		// edgeBatchSize.
		graph->addEdges(std::move(batch));
		// Bytes after the last edge are not examined.
		return true;
	}
}

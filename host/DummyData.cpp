// DummyData.cpp - making data lists of a given shape. Image data are the SDK's own; graphs belong to
// the plug-in, so the host gets one the way a user would: by loading a small GraphML file through
// whichever registered I/O algorithm reads ".graphml".
#include "host/DummyData.h"

#include "host/DataFiles.h"
#include "host/PrivateFolder.h"

#include "sdk/core/Log.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Tervanix::Host
{
	namespace
	{
		// The first sample is three nodes at (0,0,0), (1,0,0) and (2,1,0), chained by two edges of
		// diameter 0.5. graphFacts repeats its last node id 3 and its one edge feature, so the two
		// must change together.
		constexpr const char* sampleGraphML =
			"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
			"<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
			"    <key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
			"    <key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
			"    <key id=\"z\" for=\"node\" attr.name=\"z\" attr.type=\"double\"/>\n"
			"    <key id=\"diameter\" for=\"edge\" attr.name=\"diameter\" attr.type=\"double\"/>\n"
			"    <graph id=\"G\" edgedefault=\"undirected\">\n"
			"        <node id=\"n1\">\n            <data key=\"x\">0</data>\n            <data key=\"y\">0</data>\n            <data key=\"z\">0</data>\n        </node>\n"
			"        <node id=\"n2\">\n            <data key=\"x\">1</data>\n            <data key=\"y\">0</data>\n            <data key=\"z\">0</data>\n        </node>\n"
			"        <node id=\"n3\">\n            <data key=\"x\">2</data>\n            <data key=\"y\">1</data>\n            <data key=\"z\">0</data>\n        </node>\n"
			"        <edge source=\"n1\" target=\"n2\">\n            <data key=\"diameter\">0.5</data>\n        </edge>\n"
			"        <edge source=\"n2\" target=\"n3\">\n            <data key=\"diameter\">0.5</data>\n        </edge>\n"
			"    </graph>\n"
			"</graphml>\n";

		// A second graph of another size and other features: what differs between the two in an
		// algorithm's parameters depends on the input.
		constexpr const char* sampleTreeGraphML =
			"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
			"<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
			"    <key id=\"x\" for=\"node\" attr.name=\"x\" attr.type=\"double\"/>\n"
			"    <key id=\"y\" for=\"node\" attr.name=\"y\" attr.type=\"double\"/>\n"
			"    <key id=\"z\" for=\"node\" attr.name=\"z\" attr.type=\"double\"/>\n"
			"    <key id=\"radius\" for=\"node\" attr.name=\"radius\" attr.type=\"double\"/>\n"
			"    <key id=\"diameter\" for=\"edge\" attr.name=\"diameter\" attr.type=\"double\"/>\n"
			"    <key id=\"length\" for=\"edge\" attr.name=\"length\" attr.type=\"double\"/>\n"
			"    <graph id=\"G\" edgedefault=\"undirected\">\n"
			"        <node id=\"n1\"><data key=\"x\">0</data><data key=\"y\">0</data><data key=\"z\">0</data><data key=\"radius\">1</data></node>\n"
			"        <node id=\"n2\"><data key=\"x\">0</data><data key=\"y\">0</data><data key=\"z\">2</data><data key=\"radius\">1</data></node>\n"
			"        <node id=\"n3\"><data key=\"x\">1</data><data key=\"y\">0</data><data key=\"z\">3</data><data key=\"radius\">0.5</data></node>\n"
			"        <node id=\"n4\"><data key=\"x\">-1</data><data key=\"y\">0</data><data key=\"z\">3</data><data key=\"radius\">0.5</data></node>\n"
			"        <node id=\"n5\"><data key=\"x\">2</data><data key=\"y\">0</data><data key=\"z\">4</data><data key=\"radius\">0.5</data></node>\n"
			"        <node id=\"n6\"><data key=\"x\">-2</data><data key=\"y\">0</data><data key=\"z\">4</data><data key=\"radius\">0.5</data></node>\n"
			"        <edge source=\"n1\" target=\"n2\"><data key=\"diameter\">2</data><data key=\"length\">2</data></edge>\n"
			"        <edge source=\"n2\" target=\"n3\"><data key=\"diameter\">1</data><data key=\"length\">1.4</data></edge>\n"
			"        <edge source=\"n2\" target=\"n4\"><data key=\"diameter\">1</data><data key=\"length\">1.4</data></edge>\n"
			"        <edge source=\"n3\" target=\"n5\"><data key=\"diameter\">1</data><data key=\"length\">1.4</data></edge>\n"
			"        <edge source=\"n4\" target=\"n6\"><data key=\"diameter\">1</data><data key=\"length\">1.4</data></edge>\n"
			"    </graph>\n"
			"</graphml>\n";

		/// Refuses information messages while it lives: loading the host's own sample is no news to the user.
		struct QuietInformation
		{
			// Only warnings and worse pass while the object lives. The id kept here lets the
			// destructor take off exactly this filter again.
			int id = Log::addFilter([](int level, const std::string&) { return level >= Log::Warning; });
			~QuietInformation() { Log::removeFilter(id); }
		};

		// Writes the text to a new file in a folder of its own, loads it through whichever
		// registered reader takes the extension, and returns the first loaded object.
		std::unique_ptr<Data> loadSampleGraph(const char* text)
		{
			// Declared first so that the filter spans both the write and the load, and is taken
			// off on every way out, returned or thrown.
			QuietInformation quiet;
			// A shared folder under a name anyone can foresee would let another user plant a link
			// there that this write follows: the file is made new in a folder of this process's own.
			PrivateFolder folder("tervanix-sample");
			// An empty path stands for a folder that could not be made. errno is read at once,
			// before another call can change it.
			if (folder.path().empty())
				throw std::runtime_error("cannot make a folder for the sample graph in the temporary directory: " + std::string(std::strerror(errno)));
			const std::string path = folder.addFile("sample.graphml");
			// O_EXCL with O_NOFOLLOW makes the open fail rather than reuse an existing file or
			// follow a link at that name; mode 0600 leaves it to this user alone.
			const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
			if (fd < 0)
				throw std::runtime_error("cannot make the sample graph file " + path + ": " + std::strerror(errno));
			const std::size_t size = std::strlen(text);
			// One write call must write every byte; a short write counts as a failure just like an
			// error.
			const bool written = ::write(fd, text, size) == static_cast<ssize_t>(size);
			// Saved before close, which may change errno. The message reports close's error when
			// the write succeeded, and the write's own when it did not.
			const int writeError = errno;
			if (::close(fd) != 0 || !written)
				throw std::runtime_error("cannot write the sample graph file " + path + ": " + std::strerror(written ? errno : writeError));
			try
			{
				OwningDataList loaded = loadDataFile(path);
				// The object is moved out of the owning list so that it outlives the list at the
				// end of the try block.
				return std::move(loaded.entries().front());
			}
			catch (const CommandError& e)
			{
				// The only refusal of a file that exists: no reader for its extension.
				if (e.code == ExitUsage)
					throw std::runtime_error("cannot make a graph: no registered I/O algorithm reads .graphml files yet");
				// Any other load error is passed on with its own message after this prefix.
				throw std::runtime_error("could not load the sample graph: " + std::string(e.what()));
			}
		}

		// Every image is 8 x 8 pixels of zero bytes and slices sets its depth. A count of 1 names
		// the set "image"; 8 gives an 8x8x8 "volume".
		std::unique_ptr<Data> imageSet(std::int64_t slices, Data::Modality modality)
		{
			std::shared_ptr<MemImage> pixels(TypedImage<std::uint8_t>::zeros(Vector3i64(8, 8, slices)));
			auto set = std::make_unique<SharedImageSet>(std::make_shared<SharedImage>(pixels));
			set->setModality(modality);
			set->setName(slices > 1 ? "volume" : "image");
			return set;
		}

		// Maps one kind name to a newly made object. "none" never reaches this function, because
		// the constructor handles it before calling.
		std::unique_ptr<Data> make(const std::string& kind)
		{
			if (kind == "graph")
				return loadSampleGraph(sampleGraphML);
			if (kind == "tree")
				return loadSampleGraph(sampleTreeGraphML);
			if (kind == "image")
				return imageSet(1, Data::NA);
			if (kind == "volume")
				return imageSet(8, Data::NA);
			if (kind == "label")
				return imageSet(8, Data::LABEL);
			if (kind == "data")
				return std::make_unique<Data>("data");
			if (kind == "mesh")
			{
				auto mesh = std::make_unique<Mesh>("mesh");
				// Three corners in the z = 0 plane and one face of indices 0, 1, 2: the single
				// triangle that kinds() describes.
				mesh->assign({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
				return mesh;
			}
			throw std::runtime_error("unknown data kind '" + kind + "' (known: graph, tree, image, volume, label, mesh, data, none)");
		}
	}

	// Each kind that make accepts has a line here, plus "none", which only the constructor
	// understands. A new kind needs a branch in make, a line here and a place in make's error
	// message.
	std::vector<std::pair<std::string, std::string>> DummyData::kinds()
	{
		return {
			{"graph", "a 3-D graph of 3 nodes and 2 edges, loaded through the plug-in's GraphML reader"},
			{"tree", "a 3-D graph of 6 nodes and 5 edges, node feature radius, edge features diameter and length"},
			{"image", "a 2-D image set of one 8x8 8-bit image (an image file of several slices is a volume)"},
			{"volume", "a 3-D image set of one 8x8x8 8-bit image"},
			{"label", "the same volume with the label modality"},
			{"mesh", "a surface mesh of one triangle"},
			{"data", "a data object of no particular type"},
			{"none", "the empty selection (alone only)"},
		};
	}

	// The numbers mirror the sample texts: 3 and 6 are their last node ids (n3, n6), and the lists
	// are the GraphML keys declared for edges and for nodes respectively.
	std::optional<DummyData::GraphFacts> DummyData::graphFacts(const std::string& kind)
	{
		if (kind == "graph")
			return GraphFacts{3, {"diameter"}, {}};
		if (kind == "tree")
			return GraphFacts{6, {"diameter", "length"}, {"radius"}};
		return std::nullopt;
	}

	DummyData::DummyData(const std::string& shape)
	{
		const std::vector<std::string> kinds = String::split(shape, ",", String::Trim);
		if (kinds.empty())
			throw std::runtime_error("no data kinds given (use 'none' for the empty selection)");
		// "none" alone leaves both vectors empty, so list() is empty and shape() gives back
		// "none".
		if (kinds.size() == 1 && kinds.front() == "none")
			return;
		for (const std::string& kind : kinds)
		{
			// An empty piece, or "none" beside other kinds, is refused. Objects already made are
			// then destroyed along with this half-built object.
			if (kind.empty() || kind == "none")
				throw std::runtime_error("'" + shape + "': 'none' stands alone, and kinds may not be empty");
			// make throws before anything is pushed, so m_data and m_kinds keep the same length,
			// index for index.
			m_data.push_back(make(kind));
			m_kinds.push_back(kind);
		}
	}

	DummyData::~DummyData() = default;

	DataList DummyData::list() const
	{
		DataList list;
		// The list only points at the objects, which stay owned by m_data.
		for (const auto& d : m_data)
			list.add(d.get());
		return list;
	}

	std::string DummyData::shape() const
	{
		if (m_kinds.empty())
			return "none";
		std::string text;
		for (const std::string& kind : m_kinds)
			text += (text.empty() ? "" : ",") + kind;
		return text;
	}
}

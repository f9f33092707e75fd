// GraphMLIoAlgorithm.cpp - GraphML load and save as a host I/O algorithm.
// Load: status 0 with one graph, 1 when the file is missing or unreadable.
// Save: status 0 when the file was replaced by the complete document, 1 otherwise.
#include "io/GraphMLIoAlgorithm.h"

#include "graph/Graph.h"
#include "io/GraphMLReader.h"
#include "io/GraphMLWriter.h"
#include "sdk/core/AtomicFile.h"

#include <fstream>

namespace Tervanix
{
	GraphMLIoAlgorithm::GraphMLIoAlgorithm()
	{
		setMode(Load);
		registerParameter(&exportFeatures);
		setupParameters();
	}

	GraphMLIoAlgorithm::GraphMLIoAlgorithm(const Graph& graph)
		: m_graphToSave(&graph)
	{
		setMode(Save);
		registerParameter(&exportFeatures);
		setupParameters();
	}

	GraphMLIoAlgorithm::~GraphMLIoAlgorithm() = default;

	void GraphMLIoAlgorithm::setupParameters()
	{
		exportFeatures.setAttribute("useroption", "rw");
	}

	bool GraphMLIoAlgorithm::createCompatible(const DataList& data, Algorithm** algorithm)
	{
		if (data.size() == 0)
		{
			if (algorithm)
				*algorithm = new GraphMLIoAlgorithm();
			return true;
		}
		if (data.size() != 1)
			return false;
		const auto graphs = data.getAll<Graph>();
		if (graphs.size() != 1)
			return false;
		if (algorithm)
			*algorithm = new GraphMLIoAlgorithm(*graphs.front());
		return true;
	}

	void GraphMLIoAlgorithm::compute()
	{
		if (mode() == Load)
		{
			m_output = loadFromGraphML(Filesystem::Path(location()));
			m_status = m_output ? Success : Error;
			return;
		}
		m_status = m_graphToSave && saveToGraphML(*m_graphToSave, location(), progress()) ? Success : Error;
	}

	OwningDataList GraphMLIoAlgorithm::takeOutput()
	{
		OwningDataList list;
		list.add(std::move(m_output));
		m_output.reset();
		return list;
	}

	std::unique_ptr<Graph> GraphMLIoAlgorithm::loadFromGraphML(const Filesystem::Path& path) const
	{
		if (!path.exists())
			return nullptr;
		std::ifstream in;
		// A folder opens as a stream on this platform but reads nothing: it is no file to read.
		if (path.isRegularFile())
			in.open(path.string(), std::ios::binary);
		if (!in.is_open() || in.fail())
		{
			logLazy(Log::Error, "", [&] { return "Could not open " + path.string() + " for reading."; });
			return nullptr;
		}
		return loadFromGraphML(in);
	}

	std::unique_ptr<Graph> GraphMLIoAlgorithm::loadFromGraphML(std::istream& stream) const
	{
		return GraphMLReader::read(stream);
	}

	bool GraphMLIoAlgorithm::saveToGraphML(const Graph& graph, const std::string& path, Progress*) const
	{
		const bool features = exportFeatures.value();
		if (auto problem = GraphMLWriter::collision(graph, features))
		{
			logLazy(Log::Error, "", [&] { return "Failed to write GraphML: " + *problem + "; the graph was not saved to '" + path + "'."; });
			return false;
		}
		// The text goes to the file piece by piece as it is made; it is never whole in memory.
		std::string error;
		AtomicFile::Result result;
		try
		{
			result = AtomicFile::write(path, [&](const AtomicFile::Sink& sink) { return GraphMLWriter::write(graph, features, sink); }, &error);
		}
		catch (const std::exception& e)
		{
			logLazy(Log::Error, "", [&] { return std::string("Failed to write GraphML: ") + e.what(); });
			return false;
		}
		switch (result)
		{
		case AtomicFile::Result::Ok: return true;
		case AtomicFile::Result::OpenFailed:
			logLazy(Log::Error, "", [&] { return "Failed to open '" + path + "'."; });
			// The file that failed is the temporary one beside the target: the system says why.
			logLazy(Log::Error, "", [&] { return "Failed to write GraphML: " + error; });
			return false;
		default:
			logLazy(Log::Error, "", [&] { return "Failed to write GraphML: " + error; });
			return false;
		}
	}
}

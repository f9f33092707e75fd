// GraphMLIoAlgorithm.h - loads graphs from and saves graphs to GraphML files (".graphml").
#pragma once

#include "frame/Parameter.h"
#include "sdk/core/Filesystem.h"
#include "sdk/lib/IoAlgorithm.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tervanix
{
	class Graph;
	class Progress;

	/// A loader (no data selected) or a saver of one graph.
	/// Status 0 on success, 1 when the file cannot be read or written (the reason is logged).
	class GraphMLIoAlgorithm : public IoAlgorithm
	{
	public:
		/// A loader.
		GraphMLIoAlgorithm();
		/// A saver of `graph`, which must outlive the algorithm.
		explicit GraphMLIoAlgorithm(const Graph& graph);
		~GraphMLIoAlgorithm() override;
		GraphMLIoAlgorithm(const GraphMLIoAlgorithm&) = delete;
		GraphMLIoAlgorithm& operator=(const GraphMLIoAlgorithm&) = delete;

		/// An empty list gives a loader, a list of exactly one graph a saver of it.
		static bool createCompatible(const DataList& data, Algorithm** algorithm);

		void compute() override;
		/// The loaded graph (an empty list for a saver, after a failed load or a second call).
		OwningDataList takeOutput() override;
		std::vector<std::string> supportedFileExtensions() const override { return {"graphml"}; }

		/// The graph of the GraphML file at `path`; null when there is no file (nothing logged) or
		/// it cannot be read (an error logged).
		std::unique_ptr<Graph> loadFromGraphML(const Filesystem::Path& path) const;
		/// The graph of one GraphML document; null (with an error logged) when it cannot be read.
		std::unique_ptr<Graph> loadFromGraphML(std::istream& stream) const;
		/// Writes the graph as GraphML, replacing the file at `path` only once the whole document
		/// is written. False (with an error logged, the old file untouched) on any failure.
		bool saveToGraphML(const Graph& graph, const std::string& path, Progress* progress) const;

		Parameter<bool> exportFeatures{"exportFeatures", true};

	private:
		void setupParameters();

		std::unique_ptr<Graph> m_output;
		const Graph* m_graphToSave = nullptr;
	};
}

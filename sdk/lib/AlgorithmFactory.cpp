// AlgorithmFactory.cpp - the queries the host asks of an algorithm factory.
#include "sdk/lib/AlgorithmFactory.h"

#include "sdk/lib/AlgorithmUtils.h"
#include "sdk/lib/FactoryRegistry.h"

namespace Tervanix
{
	AlgorithmFactory::AlgorithmFactory(const std::string& name)
		: m_name(name)
	{
	}

	AlgorithmFactory::~AlgorithmFactory() = default;

	// Looks up by exact id only, since byName stays false; a missing descriptor or creator gives
	// null, and so does a creator whose class refuses the data.
	std::unique_ptr<Algorithm> AlgorithmFactory::instantiateAlgorithm(const std::string& id, const DataList& data) const
	{
		const Descriptor* descriptor = algorithmDescriptor(id);
		if (!descriptor || !descriptor->create)
			return nullptr;
		return descriptor->create(data);
	}

	std::unique_ptr<IoAlgorithm> AlgorithmFactory::instantiateIoAlgorithm(const std::string& id, const DataList& data) const
	{
		const Descriptor* descriptor = algorithmDescriptor(id);
		if (!descriptor || !descriptor->isIo || !descriptor->create)
			return nullptr;
		// The unique_ptr owns the new algorithm until the cast succeeds; release() then hands it
		// to the IoAlgorithm pointer, so it is neither freed twice nor leaked, and a failed cast
		// destroys it on return.
		std::unique_ptr<Algorithm> algorithm = descriptor->create(data);
		if (auto* io = dynamic_cast<IoAlgorithm*>(algorithm.get()))
		{
			algorithm.release();
			return std::unique_ptr<IoAlgorithm>(io);
		}
		return nullptr;
	}

	std::vector<const AlgorithmFactory::Descriptor*> AlgorithmFactory::compatibleDescriptors(const DataList& data) const
	{
		std::vector<const Descriptor*> result;
		// Only non-I/O descriptors are offered, and one without a compatibility check never is.
		for (const Descriptor& d : m_descriptors)
			if (!d.isIo && d.compatible && d.compatible(data))
				result.push_back(&d);
		return result;
	}

	std::vector<const AlgorithmFactory::Descriptor*> AlgorithmFactory::compatibleIoDescriptors(const DataList& data) const
	{
		std::vector<const Descriptor*> result;
		for (const Descriptor& d : m_descriptors)
			if (d.isIo && d.compatible && d.compatible(data))
				result.push_back(&d);
		return result;
	}

	std::vector<const AlgorithmFactory::Descriptor*> AlgorithmFactory::compatibleIoDescriptors(const Filesystem::Path& path) const
	{
		const std::string extension = path.extension();
		std::vector<const Descriptor*> result;
		// A path without an extension matches no descriptor, so an empty list comes back without
		// creating any algorithm.
		if (extension.empty())
			return result;
		// The extensions belong to the algorithm instance: ask a loading one, made for an empty list.
		for (const Descriptor& d : m_descriptors)
		{
			// Only I/O descriptors that accept an empty list, the loaders, are instantiated, each
			// for a throwaway empty list that is destroyed at the end of the iteration.
			if (!d.isIo || !d.create || !d.compatible || !d.compatible(DataList()))
				continue;
			std::unique_ptr<Algorithm> algorithm = d.create(DataList());
			const auto* io = dynamic_cast<const IoAlgorithm*>(algorithm.get());
			if (!io)
				continue;
			for (const std::string& e : io->supportedFileExtensions())
				if (String::toLowerCopy(e) == extension)
				{
					result.push_back(&d);
					// One matching extension is enough, so each descriptor appears at most once.
					break;
				}
		}
		return result;
	}

	// Three passes: exact id, then with byName the exact display name, then the parsed title
	// without case; in each pass the first descriptor registered wins. Example: "Filters;Gauss
	// Blur" parses to "gauss blur" and matches the request "Gauss Blur" only in the third pass.
	const AlgorithmFactory::Descriptor* AlgorithmFactory::algorithmDescriptor(const std::string& id, bool byName) const
	{
		for (const Descriptor& d : m_descriptors)
			if (d.id == id)
				return &d;
		if (!byName)
			return nullptr;
		for (const Descriptor& d : m_descriptors)
			if (d.name == id)
				return &d;
		const std::string parsed = String::toLowerCopy(AlgorithmUtils::parseAlgorithmName(id, nullptr));
		for (const Descriptor& d : m_descriptors)
			if (String::toLowerCopy(AlgorithmUtils::parseAlgorithmName(d.name, nullptr)) == parsed)
				return &d;
		return nullptr;
	}

	// The pointers point into m_descriptors and stay valid only until a later registerAlgorithm,
	// whose push_back may reallocate the vector.
	std::vector<const AlgorithmFactory::Descriptor*> AlgorithmFactory::algorithmDescriptors() const
	{
		std::vector<const Descriptor*> result;
		result.reserve(m_descriptors.size());
		for (const Descriptor& d : m_descriptors)
			result.push_back(&d);
		return result;
	}

	std::vector<const AlgorithmFactory::Descriptor*> AlgorithmFactory::ioAlgorithmDescriptors() const
	{
		std::vector<const Descriptor*> result;
		for (const Descriptor& d : m_descriptors)
			if (d.isIo)
				result.push_back(&d);
		return result;
	}

	void AlgorithmFactory::addAlgorithmFactoryToFront() const
	{
		// Passes this factory itself to the host's registry singleton.
		FactoryRegistry::get().moveAlgorithmFactoryToFront(this);
	}
}

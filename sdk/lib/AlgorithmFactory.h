// AlgorithmFactory.h - a named set of algorithm classes a plug-in offers: which of them accept a
// data list, and how to create a configured one.
#pragma once

#include "sdk/core/Filesystem.h"
#include "sdk/core/Flags.h"
#include "sdk/core/Log.h"
#include "sdk/core/Properties.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/DataList.h"
#include "sdk/lib/IoAlgorithm.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	class AlgorithmFactory
	{
	public:
		struct Descriptor
		{
			enum AlgorithmAttributes : std::uint32_t
			{
				None = 0,
				Hidden = 1,		 ///< not offered in menus, only created by id
				Deprecated = 2,	 ///< kept for old workspaces
			};

			std::string id;	   ///< "Factory.ShortId"
			std::string name;  ///< "Category;Title"
			Flags<AlgorithmAttributes> attributes;
			bool isIo = false;
			std::function<std::unique_ptr<Algorithm>(const DataList&)> create;
			std::function<bool(const DataList&)> compatible;
		};

		explicit AlgorithmFactory(const std::string& name);
		AlgorithmFactory(const AlgorithmFactory&) = delete;
		AlgorithmFactory& operator=(const AlgorithmFactory&) = delete;
		virtual ~AlgorithmFactory();

		const std::string& name() const { return m_name; }

		/// A new algorithm of the registered id for the data, or null (unknown id, data not accepted).
		virtual std::unique_ptr<Algorithm> instantiateAlgorithm(const std::string& id, const DataList& data) const;
		/// The same, for I/O algorithms only.
		virtual std::unique_ptr<IoAlgorithm> instantiateIoAlgorithm(const std::string& id, const DataList& data) const;
		/// Descriptors of the non-I/O algorithms that accept the data, in registration order.
		virtual std::vector<const Descriptor*> compatibleDescriptors(const DataList& data) const;
		/// Descriptors of the I/O algorithms that accept the data (an empty list: those that load).
		virtual std::vector<const Descriptor*> compatibleIoDescriptors(const DataList& data) const;
		/// Descriptors of the I/O algorithms that load from the path, judged by its file extension.
		virtual std::vector<const Descriptor*> compatibleIoDescriptors(const Filesystem::Path& path) const;
		/// The descriptor of that registered id; with byName also one whose display name or parsed
		/// name matches. Null when there is none.
		virtual const Descriptor* algorithmDescriptor(const std::string& id, bool byName = false) const;
		/// Every descriptor, in registration order.
		virtual std::vector<const Descriptor*> algorithmDescriptors() const;
		virtual std::vector<const Descriptor*> ioAlgorithmDescriptors() const;
		/// Moves this factory to the front of the host's registry, so that its ids win look-ups.
		virtual void addAlgorithmFactoryToFront() const;

		/// The registered id of each registered class.
		const std::unordered_map<std::type_index, std::string>& typeMap() const { return m_typeMap; }
		/// The registered id of class T, or empty.
		template <typename T>
		std::string registeredId() const
		{
			auto it = m_typeMap.find(std::type_index(typeid(T)));
			return it == m_typeMap.end() ? std::string() : it->second;
		}

		/// Registers class T, which offers static bool createCompatible(const DataList&, Algorithm**).
		/// The id becomes "<factory name>.<id>" (unchanged with an empty factory name); an id already
		/// registered is refused with a warning.
		template <typename T>
		void registerAlgorithm(std::string id, std::string name, Flags<Descriptor::AlgorithmAttributes> attributes = {}, std::optional<Properties> properties = std::nullopt)
		{
			static_assert(std::is_base_of_v<Algorithm, T>, "registered classes must be algorithms");
			if (!m_name.empty())
				id = m_name + "." + id;
			for (const Descriptor& d : m_descriptors)
				if (d.id == id)
				{
					logIfAccepted(Log::Warning, "AlgorithmFactory", [&] { return "Algorithm already registered: " + id; });
					return;
				}

			Descriptor descriptor;
			descriptor.id = id;
			descriptor.name = name;
			descriptor.attributes = attributes;
			descriptor.isIo = std::is_base_of_v<IoAlgorithm, T>;
			descriptor.create = [id, name, properties = std::move(properties)](const DataList& data) -> std::unique_ptr<Algorithm> {
				Algorithm* created = nullptr;
				std::unique_ptr<Algorithm> algorithm;
				try
				{
					T::createCompatible(data, &created);
				}
				catch (const std::exception& e)
				{
					// Whatever was stored before the throw is ours to delete: the caller owns the out-pointer.
					algorithm.reset(created);
					logIfAccepted(Log::Error, "", [&] { return "Cannot create algorithm " + name + ": " + e.what(); });
					return nullptr;
				}
				catch (...)
				{
					// Not ours to report, but still ours to free.
					algorithm.reset(created);
					throw;
				}
				// Owned from here on, so that an exception in the steps below cannot leak it.
				algorithm.reset(created);
				if (!algorithm)
					return nullptr;
				const std::vector<std::string> pieces = String::split(name, ";");
				std::string title = pieces.empty() ? name : pieces.back();
				algorithm->setFactoryInfo(Algorithm::FactoryInfo(id, std::move(title), data));
				if (auto* io = dynamic_cast<IoAlgorithm*>(algorithm.get()))
					io->configureFromGlobalSettings();
				if (properties)
					algorithm->configure(&*properties);
				return algorithm;
			};
			descriptor.compatible = [](const DataList& data) { return T::createCompatible(data, nullptr); };
			m_descriptors.push_back(std::move(descriptor));
			m_typeMap[std::type_index(typeid(T))] = id;
		}

	protected:
		/// Logs in the host's way: the text is built only when the logger takes the message.
		template <typename BuildText>
		static void logIfAccepted(int level, const std::string& category, BuildText&& buildText)
		{
			if (Log::g_globalLevel > level || !Log::isAccepted(level, category))
				return;
			Log::log(level, category, std::string(buildText()), "", -1);
		}

	private:
		std::string m_name;
		std::vector<Descriptor> m_descriptors;
		std::unordered_map<std::type_index, std::string> m_typeMap;
		std::unordered_map<std::string, std::string> m_textMap;
	};
}

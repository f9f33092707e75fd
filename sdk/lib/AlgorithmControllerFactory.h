// AlgorithmControllerFactory.h - gives algorithms their controllers and offers data controllers
// for the data the user selected.
#pragma once

#include "sdk/core/StringUtils.h"
#include "sdk/lib/AlgorithmUtils.h"
#include "sdk/lib/DataList.h"
#include "sdk/lib/FactoryRegistry.h"

#include <functional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	class Algorithm;
	class AlgorithmController;
	class DataController;

	class AlgorithmControllerFactory
	{
	public:
		/// (data, requested name, out) → the registered name when the controller suits the data,
		/// else empty; creates the controller into a non-null out only when asked for it by name.
		using DataControllerCreator = std::function<std::string(const DataList&, const std::string&, DataController**)>;

		explicit AlgorithmControllerFactory(std::string name);
		AlgorithmControllerFactory(const AlgorithmControllerFactory&) = delete;
		AlgorithmControllerFactory& operator=(const AlgorithmControllerFactory&) = delete;
		virtual ~AlgorithmControllerFactory();

		const std::string& name() const { return m_name; }

		/// A new controller for the algorithm, owned by the caller, or null when this factory has none.
		virtual AlgorithmController* create(Algorithm* algorithm) const;
		/// Names of the registered data controllers that suit the data, in registration order.
		virtual std::vector<std::string> compatibleDataControllers(const DataList& data) const;

		/// Names of every registered data controller, in registration order.
		std::vector<std::string> dataControllerNames() const { return m_dataControllerNames; }
		/// A new data controller of that name for the data, owned by the caller, or null.
		DataController* createDataController(const std::string& name, const DataList& data) const;
		const std::vector<DataControllerCreator>& dataControllerCreators() const { return m_dataControllerCreators; }
		/// The registered name of each registered data-controller class.
		const std::unordered_map<std::type_index, std::string>& typeMap() const { return m_typeMap; }

		/// Registers data-controller class T, which offers static bool createCompatible(const DataList&,
		/// DataController**), under the name; skipped silently when a factory registered with the host
		/// already offers a data controller of the same parsed name, compared without case.
		template <typename T>
		void registerDataController(const std::string& name)
		{
			const std::string parsed = String::toLowerCopy(AlgorithmUtils::parseAlgorithmName(name, nullptr));
			for (const AlgorithmControllerFactory* factory : FactoryRegistry::get().getAlgorithmControllerFactories())
				for (const std::string& other : factory->dataControllerNames())
					if (String::toLowerCopy(AlgorithmUtils::parseAlgorithmName(other, nullptr)) == parsed)
						return;
			m_dataControllerCreators.push_back([name](const DataList& data, const std::string& requested, DataController** out) -> std::string {
				// Byte for byte: only the full or the parsed name asks for the controller itself.
				if (requested != name && requested != AlgorithmUtils::parseAlgorithmName(name, nullptr))
					out = nullptr;
				return T::createCompatible(data, out) ? name : std::string();
			});
			m_dataControllerNames.push_back(name);
			m_typeMap[std::type_index(typeid(T))] = name;
		}

	private:
		std::string m_name;
		std::vector<DataControllerCreator> m_dataControllerCreators;
		std::unordered_map<std::type_index, std::string> m_typeMap;
		std::vector<std::string> m_dataControllerNames;
	};
}

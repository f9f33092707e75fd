// AlgorithmControllerFactory.cpp - the host's side of controller factories.
#include "sdk/lib/AlgorithmControllerFactory.h"

namespace Tervanix
{
	AlgorithmControllerFactory::AlgorithmControllerFactory(std::string name)
		: m_name(std::move(name))
	{
	}

	AlgorithmControllerFactory::~AlgorithmControllerFactory() = default;

	// The base factory has no algorithm controller of its own, so it returns null for any
	// algorithm, including a null one.
	AlgorithmController* AlgorithmControllerFactory::create(Algorithm*) const
	{
		return nullptr;
	}

	std::vector<std::string> AlgorithmControllerFactory::compatibleDataControllers(const DataList& data) const
	{
		std::vector<std::string> result;
		// Each creator is probed with an empty requested name and a null out-pointer, so it only
		// reports suitability and creates nothing; a non-empty answer is its registered name.
		for (const DataControllerCreator& creator : m_dataControllerCreators)
			if (std::string name = creator(data, std::string(), nullptr); !name.empty())
				result.push_back(std::move(name));
		return result;
	}

	DataController* AlgorithmControllerFactory::createDataController(const std::string& name, const DataList& data) const
	{
		for (const DataControllerCreator& creator : m_dataControllerCreators)
		{
			DataController* controller = nullptr;
			// Only the creator whose full or parsed name equals the request byte for byte keeps
			// the out-pointer; the first one in registration order that fills it wins.
			creator(data, name, &controller);
			if (controller)
				return controller;
		}
		return nullptr;
	}
}

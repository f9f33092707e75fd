// GraphAlgorithmTable.h - the one table of the plug-in's algorithms: class, id, display name and
// controller. The algorithm factory registers its rows and the controller factory finds each
// algorithm's controller in it.
#pragma once

#include "sdk/lib/Algorithm.h"
#include "sdk/lib/AlgorithmFactory.h"

#include <string>
#include <typeindex>
#include <vector>

namespace Tervanix
{
	class AlgorithmController;

	/// The controller the host gets for an algorithm of a row.
	enum class ControllerKind
	{
		/// No controller: the host runs the algorithm without a panel.
		None,
		/// A DefaultAlgorithmController with an empty title and the row's two flags.
		Default,
		/// The host's IoController with the row's two flags.
		Io,
		/// The plug-in's own controller class for the algorithm.
		Own,
	};

	struct AlgorithmRegistration
	{
		std::type_index type;
		/// The id without the factory name: "GraphSmoothing" is registered as "Graph.GraphSmoothing".
		const char* idArgument;
		/// Category, ";" and title.
		const char* displayName;
		ControllerKind controller;
		/// Passed to Default and Io controllers: select the output, close on compute.
		bool selectOutput;
		bool closeOnCompute;
		void (*registerIn)(AlgorithmFactory& factory, const char* idArgument, const char* displayName);
		bool (*isInstance)(const Algorithm* algorithm);
		/// ControllerKind::Own only: a new controller for an algorithm of this row's class.
		AlgorithmController* (*createOwnController)(Algorithm* algorithm);
	};

	namespace detail
	{
		template <typename T>
		void registerRow(AlgorithmFactory& factory, const char* idArgument, const char* displayName)
		{
			factory.registerAlgorithm<T>(idArgument, displayName);
		}

		template <typename T>
		bool isInstance(const Algorithm* algorithm)
		{
			return dynamic_cast<const T*>(algorithm) != nullptr;
		}

		template <typename T, typename C>
		AlgorithmController* createOwnController(Algorithm* algorithm)
		{
			return new C(static_cast<T*>(algorithm));
		}
	}

	/// A row whose controller is None, Default or Io.
	template <typename T>
	AlgorithmRegistration algorithmRow(const char* idArgument, const char* displayName, ControllerKind controller, bool selectOutput = false, bool closeOnCompute = false)
	{
		return {typeid(T), idArgument, displayName, controller, selectOutput, closeOnCompute, &detail::registerRow<T>, &detail::isInstance<T>, nullptr};
	}

	/// A row whose controller is the plug-in's class C, made from a T*.
	template <typename T, typename C>
	AlgorithmRegistration algorithmRowWithController(const char* idArgument, const char* displayName)
	{
		return {typeid(T), idArgument, displayName, ControllerKind::Own, false, false, &detail::registerRow<T>, &detail::isInstance<T>, &detail::createOwnController<T, C>};
	}

	/// The rows in registration order (GraphPluginFactory.cpp).
	const std::vector<AlgorithmRegistration>& graphAlgorithmTable();
}

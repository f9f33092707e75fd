// TransferGraphFeatureToMeshController.cpp - the mesh transfer's panel.
#include "gui/TransferGraphFeatureToMeshController.h"

#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"

namespace Tervanix
{
	// Keeps a plain pointer to the algorithm and does not take ownership. The empty string and the
	// two false flags go straight to the default controller.
	TransferGraphFeatureToMeshController::TransferGraphFeatureToMeshController(TransferGraphFeatureToMeshAlgorithm* algorithm)
		: DefaultAlgorithmController(algorithm, QString(), false, false)
		, m_algorithm(algorithm)
	{
	}

	TransferGraphFeatureToMeshController::~TransferGraphFeatureToMeshController() = default;

	// Both overrides forward to the default controller unchanged, so the panel behaves just like
	// the default one.
	void TransferGraphFeatureToMeshController::init()
	{
		DefaultAlgorithmController::init();
	}

	void TransferGraphFeatureToMeshController::onCompute()
	{
		DefaultAlgorithmController::onCompute();
	}
}

// TransferGraphFeatureToMeshController.cpp - the mesh transfer's panel.
#include "gui/TransferGraphFeatureToMeshController.h"

#include "algorithms/TransferGraphFeatureToMeshAlgorithm.h"
#include "sdk/lib/Mesh.h"

#include <QPushButton>

namespace Tervanix
{
	TransferGraphFeatureToMeshController::TransferGraphFeatureToMeshController(TransferGraphFeatureToMeshAlgorithm* algorithm)
		: DefaultAlgorithmController(algorithm, QString(), false, false)
		, m_algorithm(algorithm)
	{
		// The graph and the mesh belong to the host, which may delete either while the panel is
		// open; the algorithm would then compute on a dangling pointer.
		if (m_algorithm)
			for (Data* input : {static_cast<Data*>(m_algorithm->graph()), static_cast<Data*>(m_algorithm->mesh())})
				if (input)
					input->signalDeleted.connect(&m_inputReceiver, [this](const Data*) { inputDeleted(); });
	}

	TransferGraphFeatureToMeshController::~TransferGraphFeatureToMeshController() = default;

	void TransferGraphFeatureToMeshController::init()
	{
		DefaultAlgorithmController::init();
		if (m_inputsGone && computeButton())
			computeButton()->setEnabled(false);
	}

	void TransferGraphFeatureToMeshController::onCompute()
	{
		if (m_inputsGone)
			return;
		DefaultAlgorithmController::onCompute();
	}

	void TransferGraphFeatureToMeshController::inputDeleted()
	{
		m_inputsGone = true;
		m_inputReceiver.disconnectAllSignals();
		if (computeButton())
			computeButton()->setEnabled(false);
	}
}

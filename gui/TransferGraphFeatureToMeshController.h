// TransferGraphFeatureToMeshController.h - the algorithm panel of the mesh transfer: the host's
// default panel (feature choice, search range, compute button) under its own class.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/gl/controllers/DefaultAlgorithmController.h"

namespace Tervanix
{
	class TransferGraphFeatureToMeshAlgorithm;

	class TransferGraphFeatureToMeshController : public DefaultAlgorithmController
	{
		Q_OBJECT

	public:
		/// The algorithm stays the caller's.
		explicit TransferGraphFeatureToMeshController(TransferGraphFeatureToMeshAlgorithm* algorithm);
		~TransferGraphFeatureToMeshController() override;

		void init() override;

		/// False once the graph or the mesh was deleted: the panel can no longer compute.
		bool hasInputs() const { return !m_inputsGone; }

	public slots:
		/// Computing colours the mesh in place; nothing runs once an input is gone.
		void onCompute() override;

	private:
		void inputDeleted();

		TransferGraphFeatureToMeshAlgorithm* m_algorithm;
		bool m_inputsGone = false;
		SignalReceiver m_inputReceiver;
	};
}

// TransferGraphFeatureToMeshController.h - the algorithm panel of the mesh transfer: the host's
// default panel (feature choice, search range, compute button) under its own class.
#pragma once

#include "sdk/gl/DefaultAlgorithmController.h"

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

	public slots:
		/// Computing colours the mesh in place.
		void onCompute() override;

	private:
		TransferGraphFeatureToMeshAlgorithm* m_algorithm;
	};
}

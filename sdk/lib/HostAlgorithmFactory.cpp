// HostAlgorithmFactory.cpp - registration of the host's own algorithms.
#include "sdk/lib/HostAlgorithmFactory.h"

#include "sdk/lib/NiftiIoAlgorithm.h"

namespace Tervanix
{
	// The factory name "Base" prefixes the ids of the algorithms registered here.
	HostAlgorithmFactory::HostAlgorithmFactory()
		: AlgorithmFactory("Base")
	{
		// Registered under NiftiIo, which the header names "Base.NiftiIo".
		registerAlgorithm<NiftiIoAlgorithm>("NiftiIo", "IO;NIfTI image (nii, nii.gz)");
	}

	HostAlgorithmFactory::~HostAlgorithmFactory() = default;
}

// HostAlgorithmFactory.h - the algorithms the host itself offers through its registry (image file
// I/O), beside those of the plug-ins.
#pragma once

#include "sdk/lib/AlgorithmFactory.h"

namespace Tervanix
{
	/// Named "Base": "Base.NiftiIo" reads and writes NIfTI-1 images (.nii, .nii.gz).
	class HostAlgorithmFactory : public AlgorithmFactory
	{
	public:
		HostAlgorithmFactory();
		~HostAlgorithmFactory() override;
	};
}

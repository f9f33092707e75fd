// NiftiIoAlgorithm.h - the host's reader and writer of NIfTI-1 image files.
#pragma once

#include "sdk/lib/IoAlgorithm.h"

namespace Tervanix
{
	class SharedImageSet;

	class NiftiIoAlgorithm : public IoAlgorithm
	{
	public:
		/// A loader.
		NiftiIoAlgorithm();
		/// A writer of the set, which stays the caller's.
		explicit NiftiIoAlgorithm(const SharedImageSet& set);
		~NiftiIoAlgorithm() override;

		/// An empty list (loading) or exactly one image set (saving).
		static bool createCompatible(const DataList& data, Algorithm** out);

		/// Loads or saves at location(); status 0, or 1 with the reason logged (level 4).
		void compute() override;
		OwningDataList takeOutput() override;
		/// "gz" is accepted only as ".nii.gz".
		std::vector<std::string> supportedFileExtensions() const override { return {"nii", "gz"}; }

	private:
		const SharedImageSet* m_set = nullptr;
		OwningDataList m_output;
	};
}

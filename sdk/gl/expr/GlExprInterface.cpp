// GlExprInterface.cpp - tagging passes, descriptor merging and leaf collection.
#include "sdk/gl/expr/GlExprInterface.h"

#include "sdk/gl/expr/ImageLeafGl.h"

#include <algorithm>

namespace Tervanix::ImageMath::internal
{
	void tagAndAssignNamesHelper(const GlExprInterface& node, const std::string& prefix)
	{
		Tags tags;
		Counters counters;
		node.tagAndAssignNames(tags, counters, prefix);
	}

	// The unnamed flag is ignored, and an empty list gives a default descriptor. Example: operands
	// {1 x 1 x 1 with 1 channel, 256 x 256 x 1 with 3 channels} take extent, spacing, shift, scale
	// and pixel type from the second operand and 3 channels.
	ImageDescriptor combineImageDescriptors(const std::vector<ImageDescriptor>& descriptors, bool, std::optional<int> pixelType)
	{
		if (descriptors.empty())
			return ImageDescriptor();
		auto isImage = [](const ImageDescriptor& d) { return d.width != 1 || d.height != 1 || d.slices != 1; };
		const auto source = std::find_if(descriptors.begin(), descriptors.end(), isImage);
		ImageDescriptor result = source != descriptors.end() ? *source : descriptors.front();
		for (const ImageDescriptor& d : descriptors)
			result.channels = std::max(result.channels, d.channels);
		if (pixelType)
			result.pixelType = *pixelType;
		return result;
	}

	namespace
	{
		// Recursion stops at a leaf. Only leaves with fixedPixelType 0 and a GPU image source are
		// kept, depth-first in children() order, and several leaves over one image each appear.
		void collect(const GlExprInterface& node, std::vector<const ImageLeafGl*>& out)
		{
			if (const ImageLeafGl* leaf = node.imageLeaf())
			{
				if (leaf->fixedPixelType() == 0 && leaf->glImageSource())
					out.push_back(leaf);
				return;
			}
			for (const GlExprInterface* child : node.children())
				collect(*child, out);
		}
	}

	std::vector<const ImageLeafGl*> getVoidArrays(const GlExprInterface& node)
	{
		std::vector<const ImageLeafGl*> out;
		collect(node, out);
		return out;
	}

	// Examples: "e0_" passes; "e_0_" fails with two underscores; "e0" and "" fail.
	bool isSafeTagPrefix(const std::string& prefix)
	{
		return !prefix.empty() && prefix.back() == '_' && std::count(prefix.begin(), prefix.end(), '_') == 1;
	}
}

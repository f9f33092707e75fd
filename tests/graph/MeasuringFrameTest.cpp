// MeasuringFrameTest.cpp - how the diameter measurements see label values: whole pixel values meet
// the threshold exactly as their numbers do, for thresholds between, on and beyond the values.
#include "graph/MeasuringFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace Tervanix;

namespace
{
	template <typename T>
	void expectInsideAsNumbers(int pixelType)
	{
		const SharedImage image(std::shared_ptr<MemImage>(std::make_shared<TypedImage<T>>(ImageDescriptor(pixelType, 2, 2, 2))));
		const Graph graph(Graph::Type::Undirected, Graph::Dimension::ThreeD);
		const double inf = std::numeric_limits<double>::infinity();
		const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
		const double highest = static_cast<double>(std::numeric_limits<T>::max());
		const std::vector<double> thresholds = {0.5, 0.0, -0.0, 3.0, 2.999, -0.5, -1.0, -200.5, 254.5, 255.0, 65535.5, lowest, lowest - 0.5, highest, highest - 0.5, 1e300, -1e300, inf, -inf, std::nan("")};
		const std::vector<T> values = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), T(0), T(1), T(2), T(3), T(4), T(-1), T(-128), T(-201), T(254), T(255)};
		for (const double threshold : thresholds)
		{
			const MeasuringFrame<T> frame(image, graph, threshold);
			ASSERT_TRUE(frame.hasImage());
			for (const T value : values)
				EXPECT_EQ(frame.isInside(value) != 0, static_cast<double>(value) > threshold) << "value " << static_cast<double>(value) << ", threshold " << threshold;
		}
	}
}

TEST(MeasuringFrame, WholeLabelValuesMeetTheThresholdAsTheirNumbersDo)
{
	{
		SCOPED_TRACE("8-bit unsigned");
		expectInsideAsNumbers<unsigned char>(ImageDescriptor::UnsignedByte);
	}
	{
		SCOPED_TRACE("8-bit signed");
		expectInsideAsNumbers<char>(ImageDescriptor::Byte);
	}
	{
		SCOPED_TRACE("16-bit unsigned");
		expectInsideAsNumbers<unsigned short>(ImageDescriptor::UnsignedShort);
	}
	{
		SCOPED_TRACE("16-bit signed");
		expectInsideAsNumbers<short>(ImageDescriptor::Short);
	}
	{
		SCOPED_TRACE("32-bit signed");
		expectInsideAsNumbers<int>(ImageDescriptor::Int);
	}
	{
		SCOPED_TRACE("32-bit unsigned");
		expectInsideAsNumbers<unsigned int>(ImageDescriptor::UnsignedInt);
	}
}

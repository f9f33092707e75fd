// ImageMath.h - image expressions: leaves, constants, channel views, two-operand nodes, select,
// the device strategy wrapper, assignment and the per-channel maximum.
#pragma once

#include "imagemath/Array.h"
#include "imagemath/BinaryOp.h"
#include "imagemath/ChannelSwizzleView.h"
#include "imagemath/DeviceStrategyWrapper.h"
#include "imagemath/Evaluate.h"
#include "imagemath/ImgOps.h"
#include "imagemath/ReductionWrapper.h"
#include "imagemath/Scalar.h"
#include "imagemath/Select.h"

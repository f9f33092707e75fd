// MeasuringLabel.cpp - the extraction's vessel mask at the input's resolution, closed with the
// extraction's ball measured in input voxels.
#include "host/MeasuringLabel.h"

#include "sdk/core/Properties.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/ImageResamplingAlgorithm.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/SharedImageSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tervanix::Host
{
	MeasuringLabel::MeasuringLabel(std::unique_ptr<SharedImageSet> labels, const Algorithm& extraction)
	{
		const SharedImage* image = labels ? labels->get(-1) : nullptr;
		const MemImage* source = image ? image->mem() : nullptr;
		if (!source)
			throw std::runtime_error("the label image has no pixels in memory");
		if (image->descriptor().pixelType == ImageDescriptor::UnsignedByte && labels->size() == 1)
			m_set = std::move(labels);
		else
		{
			auto label = std::make_shared<SharedImage>(ImageProcessing::createThresholded(*source, 0.5, ImageProcessing::CompareValues | ImageProcessing::AnyChannel));
			label->setMatrix(labels->matrix());
			label->setModality(Data::LABEL);
			m_set = std::make_unique<SharedImageSet>(label);
			m_set->setModality(Data::LABEL);
			labels.reset();
		}
		const SharedImage* label = m_set->get(-1);

		// The extraction closes with a ball of closeHolesSize voxels of its working spacing s. In
		// input voxels that ball is closeHolesSize * s / m across, m being the coarsest input
		// spacing, so that it reaches no farther than the extraction's along any axis: a larger ball
		// would join vessels that the extraction keeps apart and widen both.
		Properties settings;
		extraction.configuration(&settings);
		const std::optional<int> closeHolesSize = settings.paramOr<std::optional<int>>("closeHolesSize", std::nullopt);
		const double minVesselDiameter = settings.paramOr("minVesselDiameter", 1.0);
		const int minPixelResolution = settings.paramOr("minPixelResolution", 6);
		const ImageDescriptor d = label->descriptor();
		double m = std::max(d.spacing.x(), d.spacing.y());
		if (d.dimension() == 3)
			m = std::max(m, d.spacing.z());
		const double s = std::max(m, minVesselDiameter / std::max(1, minPixelResolution));
		if (!closeHolesSize || *closeHolesSize <= 0 || !(m > 0.0) || !std::isfinite(s))
			return;
		const double radius = std::round(*closeHolesSize * s / m);
		// The extraction refuses working grids of this size long before; nothing to close here.
		if (!(radius >= 1.0 && radius <= 64.0))
			return;
		m_closingRadius = static_cast<int>(radius);
		MorphologicalOperationsAlgorithm closing(*m_set, true);
		closing.setMode(MorphologicalOperationsAlgorithm::Closing);
		closing.setOperationSize(m_closingRadius);
		closing.compute();
		if (closing.status() != Algorithm::Success)
			throw std::runtime_error("closing the label image for measuring failed");
	}

	MeasuringLabel::~MeasuringLabel() = default;

	bool MeasuringLabel::refine()
	{
		if (m_refined)
			return true;
		const SharedImage& mask = *m_set->get(-1);
		ImageDescriptor fine = mask.descriptor();
		const bool flat = fine.slices == 1;
		fine.spacing.x() *= 0.5;
		fine.spacing.y() *= 0.5;
		if (!flat)
			fine.spacing.z() *= 0.5;
		fine.setDimensions(Vector3i64(fine.width * 2, fine.height * 2, flat ? 1 : fine.slices * 2), 0);
		// The same box in the world: the image matrix places the grid's centre. The mask is
		// interpolated, so that the split voxels round the staircase of a thin vessel off instead
		// of repeating it.
		ImageResamplingAlgorithm resampler(*m_set, {ImageDescriptorWorld(fine, mask.matrixToWorld())});
		resampler.setInterpolation(ImageResamplingAlgorithm::Mask);
		resampler.compute();
		std::unique_ptr<SharedImageSet> refined = resampler.takeOutput().extractFirstImage(Data::UNKNOWN, Data::NA);
		if (!refined)
			return false;
		m_set = std::move(refined);
		m_refined = true;
		return true;
	}

	std::string MeasuringLabel::description() const
	{
		std::string text = "the label image";
		if (m_closingRadius > 0)
			text += " closed with a ball of " + std::to_string(m_closingRadius) + (m_closingRadius == 1 ? " voxel" : " voxels");
		if (m_refined)
			text += ", on voxels split in two along each axis";
		return text;
	}
}

// MeasuringLabel.cpp - the extraction's vessel mask at the input's resolution, its enclosed cavities
// filled (a slice closed with the extraction's ball), and on request on voxels half as large.
#include "host/MeasuringLabel.h"

#include "sdk/core/Properties.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		/// Sets channel 0 of every background voxel that no 6-connected path of background links
		/// to the image's border: the cavities enclosed by the vessels. Breadth first from the
		/// border; a level holds a surface of voxels, not the volume, and the visited set one bit
		/// per voxel.
		void fillEnclosedBackground(TypedImage<unsigned char>& mask)
		{
			const std::int64_t w = mask.width(), h = mask.height(), d = mask.slices(), c = mask.channels();
			unsigned char* v = mask.pointer();
			const std::int64_t n = w * h * d;
			std::vector<bool> reached(static_cast<std::size_t>(n), false);
			std::vector<std::int64_t> level, next;
			const auto visit = [&](std::int64_t i) {
				if (v[i * c] == 0 && !reached[static_cast<std::size_t>(i)])
				{
					reached[static_cast<std::size_t>(i)] = true;
					next.push_back(i);
				}
			};
			for (std::int64_t z = 0; z < d; ++z)
				for (std::int64_t y = 0; y < h; ++y)
				{
					const bool face = z == 0 || z == d - 1 || y == 0 || y == h - 1;
					for (std::int64_t x = 0; x < w; x += face || x == w - 1 ? 1 : w - 1)
						visit((z * h + y) * w + x);
				}
			while (!next.empty())
			{
				level.swap(next);
				next.clear();
				for (const std::int64_t i : level)
				{
					const std::int64_t x = i % w, y = (i / w) % h, z = i / (w * h);
					if (x > 0)
						visit(i - 1);
					if (x + 1 < w)
						visit(i + 1);
					if (y > 0)
						visit(i - w);
					if (y + 1 < h)
						visit(i + w);
					if (z > 0)
						visit(i - w * h);
					if (z + 1 < d)
						visit(i + w * h);
				}
			}
			for (std::int64_t i = 0; i < n; ++i)
				if (v[i * c] == 0 && !reached[static_cast<std::size_t>(i)])
					v[i * c] = 1;
		}

		/// The mask of channel 0 on voxels split in f[a] along axis a: set where the trilinear
		/// interpolation of the mask at the finer voxel's centre reaches the level.
		std::shared_ptr<TypedImage<unsigned char>> splitVoxels(const TypedImage<unsigned char>& mask, const int f[3], double level)
		{
			ImageDescriptor fine = mask.descriptor();
			fine.channels = 1;
			fine.shift = 0.0;
			fine.scale = 1.0;
			for (int a = 0; a < 3; ++a)
				fine.spacing[a] /= f[a];
			fine.setDimensions(Vector3i64(fine.width * f[0], fine.height * f[1], fine.slices * f[2]), 1);
			auto out = std::make_shared<TypedImage<unsigned char>>(fine);
			const std::int64_t w = mask.width(), h = mask.height(), d = mask.slices(), c = mask.channels();
			const unsigned char* in = mask.pointer();
			const auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
				// Beyond the border the edge voxel repeats, as for the measuring samples.
				x = std::clamp<std::int64_t>(x, 0, w - 1);
				y = std::clamp<std::int64_t>(y, 0, h - 1);
				z = std::clamp<std::int64_t>(z, 0, d - 1);
				return in[((z * h + y) * w + x) * c] != 0 ? 1.0 : 0.0;
			};
			const std::int64_t fw = fine.width, fh = fine.height, fd = fine.slices;
			unsigned char* o = out->pointer();
#pragma omp parallel for schedule(static) num_threads(threadsFor(fw * fh * fd))
			for (std::int64_t z = 0; z < fd; ++z)
				for (std::int64_t y = 0; y < fh; ++y)
					for (std::int64_t x = 0; x < fw; ++x)
					{
						// The centre of the finer voxel in the coarse voxels' coordinates.
						const double p[3] = {(static_cast<double>(x) + 0.5) / f[0] - 0.5, (static_cast<double>(y) + 0.5) / f[1] - 0.5,
							(static_cast<double>(z) + 0.5) / f[2] - 0.5};
						double base[3], t[3];
						for (int a = 0; a < 3; ++a)
						{
							base[a] = std::floor(p[a]);
							t[a] = p[a] - base[a];
						}
						const std::int64_t bx = static_cast<std::int64_t>(base[0]), by = static_cast<std::int64_t>(base[1]), bz = static_cast<std::int64_t>(base[2]);
						double value = 0.0;
						for (int corner = 0; corner < 8; ++corner)
						{
							const int cx = corner & 1, cy = (corner >> 1) & 1, cz = (corner >> 2) & 1;
							const double weight = (cx ? t[0] : 1.0 - t[0]) * (cy ? t[1] : 1.0 - t[1]) * (cz ? t[2] : 1.0 - t[2]);
							if (weight > 0.0)
								value += weight * inside(bx + cx, by + cy, bz + cz);
						}
						o[(z * fh + y) * fw + x] = value >= level ? 1 : 0;
					}
			return out;
		}
	}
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
		SharedImage* label = m_set->get(-1);
		const ImageDescriptor d = label->descriptor();
		const bool flat = d.slices == 1;
		m_voxelSize = std::max(d.spacing.x(), d.spacing.y());
		if (!flat)
			m_voxelSize = std::max(m_voxelSize, d.spacing.z());
		if (!flat)
		{
			fillEnclosedBackground(*label->typedMem<unsigned char>());
			m_filled = true;
			return;
		}

		// The extraction closes with a ball of closeHolesSize voxels of its working spacing s. In
		// input voxels that ball is closeHolesSize * s / m across, m being the coarsest input
		// spacing, so that it reaches no farther than the extraction's along any axis: a larger ball
		// would join vessels that the extraction keeps apart and widen both.
		Properties settings;
		extraction.configuration(&settings);
		const std::optional<int> closeHolesSize = settings.paramOr<std::optional<int>>("closeHolesSize", std::nullopt);
		const double minVesselDiameter = settings.paramOr("minVesselDiameter", 1.0);
		const int minPixelResolution = settings.paramOr("minPixelResolution", 6);
		const double m = m_voxelSize;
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
		const auto* coarse = mask.typedMem<unsigned char>();
		if (!coarse)
			return false;
		const int factors[3] = {2, 2, coarse->slices() == 1 ? 1 : 2};
		std::shared_ptr<TypedImage<unsigned char>> fine;
		try
		{
			fine = splitVoxels(*coarse, factors, 0.375);
		}
		catch (const std::bad_alloc&)
		{
			return false;
		}
		catch (const std::length_error&)
		{
			return false;
		}
		// The same box in the world: the image matrix places the grid's centre.
		auto image = std::make_shared<SharedImage>(std::shared_ptr<MemImage>(std::move(fine)));
		image->setMatrixToWorld(mask.matrixToWorld());
		image->setModality(Data::LABEL);
		std::unique_ptr<SharedImageSet> refined = m_set->clone(SharedImageSet::CloneWithoutImages);
		refined->add(image);
		m_set = std::move(refined);
		m_refined = true;
		return true;
	}

	std::string MeasuringLabel::description() const
	{
		std::string text = "the label image";
		if (m_filled)
			text += " with its enclosed cavities filled";
		if (m_closingRadius > 0)
			text += " closed with a ball of " + std::to_string(m_closingRadius) + (m_closingRadius == 1 ? " voxel" : " voxels");
		if (m_refined)
			text += ", on voxels split in two along each axis (set where the interpolated mask reaches 3/8)";
		return text;
	}
}

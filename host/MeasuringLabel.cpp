// MeasuringLabel.cpp - the extraction's vessel mask at the input's resolution, its enclosed cavities
// filled (a slice closed with a ball of closeHolesSize pixels), and on request on voxels half as large.
#include "host/MeasuringLabel.h"

#include "sdk/core/Properties.h"
#include "sdk/core/SystemMemory.h"
#include "sdk/lib/Algorithm.h"
#include "sdk/lib/ImageProcessing.h"
#include "sdk/lib/MorphologicalOperationsAlgorithm.h"
#include "sdk/lib/Parallel.h"
#include "sdk/lib/PlanarSlice.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Tervanix::Host
{
	namespace
	{
		std::uint64_t load8(const unsigned char* p)
		{
			std::uint64_t word;
			std::memcpy(&word, p, sizeof word);
			return word;
		}

		/// How often each axis of the mask is split: the finer voxels are about half the finest
		/// spacing along every axis (a single slice stays one slice). Thick slices split more, so
		/// that a vessel's round section is not measured on flat voxels.
		std::array<int, 3> splitFactors(const ImageDescriptor& d)
		{
			const bool flat = d.slices == 1;
			const double finest = flat ? std::min(d.spacing.x(), d.spacing.y()) : d.spacing.minCoeff();
			std::array<int, 3> f{1, 1, 1};
			for (int a = 0; a < (flat ? 2 : 3); ++a)
			{
				const double ratio = 2.0 * d.spacing[a] / finest;
				f[static_cast<std::size_t>(a)] = std::isfinite(ratio) ? static_cast<int>(std::clamp(std::round(ratio), 2.0, 8.0)) : 2;
			}
			return f;
		}

		/// The mask of channel 0 on voxels split in f[a] along axis a: set where the trilinear
		/// interpolation of the mask at the finer voxel's centre reaches the level. Beyond the
		/// border the edge voxel repeats, as for the measuring samples.
		std::shared_ptr<TypedImage<unsigned char>> splitVoxels(const TypedImage<unsigned char>& mask, const std::array<int, 3>& f, double level)
		{
			ImageDescriptor fine = mask.descriptor();
			fine.channels = 1;
			fine.shift = 0.0;
			fine.scale = 1.0;
			for (int a = 0; a < 3; ++a)
				fine.spacing[a] /= f[a];
			fine.setDimensions(Vector3i64(fine.width * f[0], fine.height * f[1], fine.slices * f[2]), 1);
			auto out = std::make_shared<TypedImage<unsigned char>>(fine);
			const std::int64_t dims[3] = {mask.width(), mask.height(), mask.slices()};
			const std::int64_t fineDims[3] = {fine.width, fine.height, fine.slices};
			// Per axis and finer index: the two coarse indices around the finer centre and the
			// weight of the upper one.
			std::vector<std::int64_t> lo[3], hi[3];
			std::vector<double> t[3];
			for (int a = 0; a < 3; ++a)
				for (std::int64_t k = 0; k < fineDims[a]; ++k)
				{
					const double p = (static_cast<double>(k) + 0.5) / f[a] - 0.5;
					const double base = std::floor(p);
					const std::int64_t b = static_cast<std::int64_t>(base);
					lo[a].push_back(std::clamp<std::int64_t>(b, 0, dims[a] - 1));
					hi[a].push_back(std::clamp<std::int64_t>(b + 1, 0, dims[a] - 1));
					t[a].push_back(p - base);
				}
			const std::int64_t w = dims[0], h = dims[1], c = mask.channels();
			const unsigned char* in = mask.pointer();
			// A tree fills its box sparsely: eight background voxels are passed at once.
			const auto anySet8 = [](const unsigned char* ptr) { return load8(ptr) != 0; };
			// Rows of the mask without a vessel voxel leave the finer rows between them empty.
			std::vector<char> rowUsed(static_cast<std::size_t>(h * dims[2]), 0);
			for (std::int64_t r = 0; r < h * dims[2]; ++r)
			{
				const unsigned char* row = in + r * w * c;
				std::int64_t x = 0;
				if (c == 1)
					for (; x + 8 <= w && !rowUsed[static_cast<std::size_t>(r)]; x += 8)
						rowUsed[static_cast<std::size_t>(r)] = anySet8(row + x);
				for (; x < w && !rowUsed[static_cast<std::size_t>(r)]; ++x)
					rowUsed[static_cast<std::size_t>(r)] = row[x * c] != 0;
			}
			// Per coarse x: the finer x that read it, a contiguous range since both coarse neighbours
			// of a finer x grow with it.
			std::vector<std::int64_t> firstFine(static_cast<std::size_t>(w), fineDims[0]), lastFine(static_cast<std::size_t>(w), -1);
			for (std::int64_t x = 0; x < fineDims[0]; ++x)
				for (const std::int64_t cx : {lo[0][x], hi[0][x]})
				{
					firstFine[static_cast<std::size_t>(cx)] = std::min(firstFine[static_cast<std::size_t>(cx)], x);
					lastFine[static_cast<std::size_t>(cx)] = std::max(lastFine[static_cast<std::size_t>(cx)], x);
				}
			// The weights along an axis repeat with the split (exactly so for a split by a power of
			// two): a finer voxel's value then depends on which weights it has and which of its eight
			// coarse corners are set, and is looked up instead of worked out. The table is made by
			// the very sums that evaluate() makes.
			std::vector<double> weights[3];
			std::vector<std::uint8_t> weightOf[3];
			bool tabled = true;
			for (int a = 0; a < 3 && tabled; ++a)
				for (std::int64_t k = 0; k < fineDims[a] && tabled; ++k)
				{
					const auto found = std::find(weights[a].begin(), weights[a].end(), t[a][k]);
					weightOf[a].push_back(static_cast<std::uint8_t>(found - weights[a].begin()));
					if (found == weights[a].end())
						weights[a].push_back(t[a][k]);
					tabled = weights[a].size() <= 16;
				}
			std::vector<unsigned char> table;
			if (tabled)
			{
				const std::size_t nx = weights[0].size(), ny = weights[1].size(), nz = weights[2].size();
				table.resize(nx * ny * nz * 256);
				for (std::size_t k = 0; k < nz; ++k)
					for (std::size_t j = 0; j < ny; ++j)
						for (std::size_t i = 0; i < nx; ++i)
							for (unsigned corners = 0; corners < 256; ++corners)
							{
								const double tx = weights[0][i], ty = weights[1][j], tz = weights[2][k];
								const double rowWeight[4] = {(1.0 - tz) * (1.0 - ty), (1.0 - tz) * ty, tz * (1.0 - ty), tz * ty};
								double value = 0.0;
								for (int r = 0; r < 4; ++r)
									value += rowWeight[r] * (((corners >> (2 * r)) & 1 ? 1.0 - tx : 0.0) + ((corners >> (2 * r + 1)) & 1 ? tx : 0.0));
								table[((k * ny + j) * nx + i) * 256 + corners] = value >= level ? 1 : 0;
							}
			}
			unsigned char* o = out->pointer();
			const std::int64_t fw = fineDims[0], fh = fineDims[1], fd = fineDims[2];
#pragma omp parallel for schedule(dynamic, 4) num_threads(threadsFor(fw * fh * fd))
			for (std::int64_t z = 0; z < fd; ++z)
				for (std::int64_t y = 0; y < fh; ++y)
				{
					const std::int64_t rows[4] = {lo[2][z] * h + lo[1][y], lo[2][z] * h + hi[1][y], hi[2][z] * h + lo[1][y], hi[2][z] * h + hi[1][y]};
					if (!rowUsed[rows[0]] && !rowUsed[rows[1]] && !rowUsed[rows[2]] && !rowUsed[rows[3]])
						continue;
					const unsigned char* coarse[4];
					for (int r = 0; r < 4; ++r)
						coarse[r] = in + rows[r] * w * c;
					const double ty = t[1][y], tz = t[2][z];
					const double rowWeight[4] = {(1.0 - tz) * (1.0 - ty), (1.0 - tz) * ty, tz * (1.0 - ty), tz * ty};
					unsigned char* line = o + (z * fh + y) * fw;
					const unsigned char* rowTable = tabled ? table.data() + (weightOf[2][z] * weights[1].size() + weightOf[1][y]) * weights[0].size() * 256 : nullptr;
					// Inlined: it runs once per finer voxel near a vessel, and the call cost a tenth.
					const auto evaluate = [&](std::int64_t x) __attribute__((always_inline)) {
						const std::int64_t x0 = lo[0][x], x1 = hi[0][x];
						if (rowTable)
						{
							unsigned corners = 0;
							for (int r = 0; r < 4; ++r)
							{
								const unsigned low = coarse[r][x0 * c] != 0;
								const unsigned high = coarse[r][x1 * c] != 0;
								corners |= (low | high << 1) << (2 * r);
							}
							line[x] = rowTable[weightOf[0][x] * 256 + corners];
							return;
						}
						const double tx = t[0][x];
						double value = 0.0;
						for (int r = 0; r < 4; ++r)
							value += rowWeight[r] * ((coarse[r][x0 * c] != 0 ? 1.0 - tx : 0.0) + (coarse[r][x1 * c] != 0 ? tx : 0.0));
						line[x] = value >= level ? 1 : 0;
					};
					if (!(level > 0.0))
					{
						for (std::int64_t x = 0; x < fw; ++x)
							evaluate(x);
						continue;
					}
					// A finer voxel with no vessel voxel among its corners interpolates to 0, below
					// any positive level, and the image holds 0 there already: only the finer voxels
					// that read a coarse x set in one of the four rows are worked out.
					std::int64_t next = 0;
					for (std::int64_t x8 = 0; x8 < w; x8 += 8)
					{
						const std::int64_t end = std::min(w, x8 + 8);
						if (c == 1 && end - x8 == 8 && !anySet8(coarse[0] + x8) && !anySet8(coarse[1] + x8) && !anySet8(coarse[2] + x8) && !anySet8(coarse[3] + x8))
							continue;
						for (std::int64_t cx = x8; cx < end; ++cx)
						{
							if ((coarse[0][cx * c] | coarse[1][cx * c] | coarse[2][cx * c] | coarse[3][cx * c]) == 0)
								continue;
							for (std::int64_t x = std::max(next, firstFine[static_cast<std::size_t>(cx)]); x <= lastFine[static_cast<std::size_t>(cx)]; ++x)
								evaluate(x);
							next = std::max(next, lastFine[static_cast<std::size_t>(cx)] + 1);
						}
					}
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
			auto label = std::make_shared<SharedImage>(ImageProcessing::createThresholded(*source, 0.5, ImageProcessing::CompareValues | ImageProcessing::AnyChannel | ImageProcessing::FiniteOnly));
			label->setMatrix(labels->matrix());
			label->setModality(Data::LABEL);
			m_set = std::make_unique<SharedImageSet>(label);
			m_set->setModality(Data::LABEL);
			labels.reset();
		}
		// A single slice across x or y is measured in its plane, as the extraction worked on it.
		if (auto planar = PlanarSlice::of(*m_set->get(-1)))
		{
			std::unique_ptr<SharedImageSet> set = m_set->clone(SharedImageSet::CloneWithoutImages);
			set->add(std::move(planar));
			m_set = std::move(set);
		}
		SharedImage* label = m_set->get(-1);
		const ImageDescriptor d = label->descriptor();
		const bool flat = d.slices == 1;
		m_voxelSize = std::max(d.spacing.x(), d.spacing.y());
		if (!flat)
			m_voxelSize = std::max(m_voxelSize, d.spacing.z());
		if (!flat)
		{
			ImageProcessing::fillEnclosedBackground(*label->typedMem<unsigned char>());
			m_filled = true;
			return;
		}

		// The extraction closes with a ball of closeHolesSize voxels of its working grid, which may be
		// many input pixels across (33 for a fundus image of 0.01 mm pixels on the default grid of
		// 1/6 mm). A ball that large joins vessels that lie apart here, and every ray from a
		// centerline between them then runs across both. On the input's own pixels the closing
		// fills only what this resolution calls a hole: closeHolesSize pixels.
		Properties settings;
		extraction.configuration(&settings);
		const std::optional<int> closeHolesSize = settings.paramOr<std::optional<int>>("closeHolesSize", std::nullopt);
		if (!closeHolesSize || *closeHolesSize <= 0)
			return;
		m_closingRadius = *closeHolesSize;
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
		const std::array<int, 3> factors = splitFactors(coarse->descriptor());
		// Pages promised beyond the machine's memory would end the process when written; half of
		// it leaves room for the rest of the run.
		if (const double memory = SystemMemory::physicalBytes(); memory > 0.0 && refinedBytes() > 0.5 * memory)
			return false;
		std::shared_ptr<TypedImage<unsigned char>> fine;
		try
		{
			fine = splitVoxels(*coarse, factors, 0.4);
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

	double MeasuringLabel::refinedBytes() const
	{
		const ImageDescriptor& d = m_set->get(-1)->descriptor();
		const std::array<int, 3> f = m_refined ? std::array<int, 3>{1, 1, 1} : splitFactors(d);
		return static_cast<double>(d.width) * f[0] * static_cast<double>(d.height) * f[1] * static_cast<double>(d.slices) * f[2];
	}

	std::string MeasuringLabel::description() const
	{
		std::string text = "the label image";
		if (m_filled)
			text += " with its enclosed cavities filled";
		if (m_closingRadius > 0)
			text += " closed with a ball of " + std::to_string(m_closingRadius) + (m_closingRadius == 1 ? " voxel" : " voxels");
		if (m_refined)
			text += ", on voxels split to half its finest spacing along each axis (set where the interpolated mask reaches 2/5)";
		return text;
	}
}

// LabelImages.cpp - painting tubes into label images for the measurement tests.
#include "support/LabelImages.h"

#include "sdk/lib/TypedImage.h"

#include <Eigen/Geometry>

#include <stdexcept>

namespace Tervanix
{
	namespace
	{
		// Clamping the projection parameter to [0, 1] measures points beyond the ends to the
		// nearer end point, which gives a capsule. For a = (0,0,0), b = (10,0,0) and p = (12,3,0),
		// t = 120/100 clamps to 1 and the distance is √13 ≈ 3.6. A zero-length segment measures to
		// a.
		double distanceToSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b)
		{
			const Eigen::Vector3d ab = b - a;
			const double len2 = ab.squaredNorm();
			const double t = len2 > 0.0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
			return (p - (a + t * ab)).norm();
		}

		template <typename T>
		void paint(TypedImage<T>& image, const ImageDescriptorWorld& geometry, const std::vector<LabelTube>& tubes, double inside)
		{
			const Eigen::Matrix4d toWorld = geometry.pixelToWorldMatrix();
			for (std::int64_t z = 0; z < image.slices(); ++z)
				for (std::int64_t y = 0; y < image.height(); ++y)
					for (std::int64_t x = 0; x < image.width(); ++x)
					{
						const Eigen::Vector3d w = (toWorld * Eigen::Vector4d(double(x), double(y), double(z), 1.0)).head<3>();
						// All tubes paint the same value, so the first tube that holds the voxel
						// ends the search.
						for (const LabelTube& tube : tubes)
							if (distanceToSegment(w, tube.a, tube.b) <= tube.radius)
							{
								// inside is cast to the pixel type, so a value such as 1000
								// survives only in types of 16 bits or more.
								image.at(x, y, z) = static_cast<T>(inside);
								break;
							}
					}
		}
	}

	std::shared_ptr<SharedImage> paintLabelTubes(const ImageDescriptorWorld& geometry, int pixelType, const std::vector<LabelTube>& tubes, double inside)
	{
		ImageDescriptorWorld g = geometry;
		// pixelType replaces the geometry's own pixel type, so that type does not matter here.
		g.descriptor().pixelType = pixelType;
		auto image = std::make_shared<SharedImage>(g);
		switch (pixelType)
		{
		case ImageDescriptor::Byte: paint(*image->typedMem<char>(), g, tubes, inside); break;
		case ImageDescriptor::UnsignedByte: paint(*image->typedMem<unsigned char>(), g, tubes, inside); break;
		case ImageDescriptor::Short: paint(*image->typedMem<short>(), g, tubes, inside); break;
		case ImageDescriptor::UnsignedShort: paint(*image->typedMem<unsigned short>(), g, tubes, inside); break;
		case ImageDescriptor::Int: paint(*image->typedMem<int>(), g, tubes, inside); break;
		case ImageDescriptor::UnsignedInt: paint(*image->typedMem<unsigned int>(), g, tubes, inside); break;
		case ImageDescriptor::Float: paint(*image->typedMem<float>(), g, tubes, inside); break;
		case ImageDescriptor::Double: paint(*image->typedMem<double>(), g, tubes, inside); break;
		// Any other type throws before the image is marked as a label.
		default: throw std::invalid_argument("paintLabelTubes: pixel type not painted");
		}
		image->setModality(Data::LABEL);
		return image;
	}

	std::shared_ptr<SharedImage> paintRoughLabelTubes(const ImageDescriptorWorld& geometry, const std::vector<LabelTube>& tubes, double noise, std::uint64_t seed)
	{
		ImageDescriptorWorld g = geometry;
		g.descriptor().pixelType = ImageDescriptor::UnsignedByte;
		auto image = std::make_shared<SharedImage>(g);
		auto& mem = *image->typedMem<unsigned char>();
		const Eigen::Matrix4d toWorld = g.pixelToWorldMatrix();
		// A 64-bit linear congruential generator: the standard distributions differ between libraries.
		std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
		for (std::int64_t z = 0; z < mem.slices(); ++z)
			for (std::int64_t y = 0; y < mem.height(); ++y)
				for (std::int64_t x = 0; x < mem.width(); ++x)
				{
					// The generator steps once per voxel in z, y, x order. Changing the image size
					// therefore changes which voxel gets which number.
					state = state * 6364136223846793005ull + 1442695040888963407ull;
					// The high bits of the state become a jitter within ±noise. With noise 0.2,
					// the radius a voxel is tested against lies between radius − 0.2 and radius +
					// 0.2.
					const double jitter = noise * (2.0 * static_cast<double>(state >> 11) / 9007199254740992.0 - 1.0);
					const Eigen::Vector3d w = (toWorld * Eigen::Vector4d(double(x), double(y), double(z), 1.0)).head<3>();
					for (const LabelTube& tube : tubes)
						if (distanceToSegment(w, tube.a, tube.b) <= tube.radius + jitter)
						{
							mem.at(x, y, z) = 1;
							break;
						}
				}
		image->setModality(Data::LABEL);
		return image;
	}

	std::unique_ptr<SharedImageSet> labelSet(std::shared_ptr<SharedImage> image)
	{
		auto set = std::make_unique<SharedImageSet>(std::move(image));
		set->setModality(Data::LABEL);
		return set;
	}

	void cutFlatAcrossX(SharedImage& label, double at)
	{
		// Only 8-bit labels are handled, because the typed access is for unsigned char.
		auto& mem = *label.typedMem<unsigned char>();
		const ImageDescriptorWorld geometry = label.descriptorWorld();
		// A voxel is cleared when the absolute world x of its centre exceeds at. With at = 5, a
		// centre at x = -6 is cleared and one at 4.9 is kept.
		for (std::int64_t z = 0; z < mem.slices(); ++z)
			for (std::int64_t y = 0; y < mem.height(); ++y)
				for (std::int64_t x = 0; x < mem.width(); ++x)
					if (std::abs(geometry.pixelToWorld(Eigen::Vector3d(double(x), double(y), double(z))).x()) > at)
						mem.at(x, y, z) = 0;
	}

	Eigen::Matrix4d skewPlacement()
	{
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		// Rotating 0.9 rad about the normalised (2, -1, 3) and then translating leaves no image
		// axis parallel to a world axis.
		m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.9, Eigen::Vector3d(2, -1, 3).normalized()).toRotationMatrix();
		m.topRightCorner<3, 1>() = Eigen::Vector3d(-20.0, 7.5, 113.0);
		return m;
	}
}

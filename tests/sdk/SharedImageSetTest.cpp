// SharedImageSetTest.cpp - host images and image sets: focus, kind, shared placement, clones,
// CPU/GPU bookkeeping, frame selection and the data-list look-ups.
#include "sdk/lib/DataList.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// Creates an image of the given pixel type and size with a default world placement.
	std::shared_ptr<SharedImage> makeImage(int type, std::int64_t w, std::int64_t h, std::int64_t d)
	{
		return std::make_shared<SharedImage>(ImageDescriptorWorld(ImageDescriptor(type, w, h, d)));
	}

	// Returns a 4x4 homogeneous matrix with identity rotation and (x, y, z) in the last column.
	Eigen::Matrix4d translation(double x, double y, double z)
	{
		Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
		m.topRightCorner<3, 1>() = Eigen::Vector3d(x, y, z);
		return m;
	}
}

TEST(SharedImage, GeometryMemoryAndMatrixConventions)
{
	ImageDescriptor d(ImageDescriptor::UnsignedShort, 6, 5, 4);
	d.spacing = Eigen::Vector3d(0.5, 1.0, 2.0);
	Eigen::Matrix4d m = translation(1, 2, 3);
	m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
	// The image is 6x5x4 unsigned shorts with unequal spacing, placed by a rotation about z plus a
	// translation.
	SharedImage img(ImageDescriptorWorld(d, m));

	ASSERT_NE(img.typedMem<unsigned short>(), nullptr);
	// typedMem returns null when the requested pixel type does not match the image's.
	EXPECT_EQ(img.typedMem<float>(), nullptr);
	EXPECT_EQ(img.descriptor().spacing, d.spacing);
	EXPECT_EQ(img.matrixToWorld(), m);
	// matrixToWorld maps image to world, and matrix() is its inverse.
	EXPECT_TRUE(img.matrix().isApprox(m.inverse())) << "matrix() maps the world to the image";
	EXPECT_TRUE(img.worldToPixelMatrix().isApprox(ImageDescriptorWorld(d, m).worldToPixelMatrix()));

	img.setSpacing(Eigen::Vector3d(1, 1, 1));
	EXPECT_EQ(img.mem()->descriptor().spacing, Eigen::Vector3d(1, 1, 1)) << "the CPU memory follows";
	// setMatrix takes the world-to-image direction. So a translation of -4 in z gives a
	// matrixToWorld of +4.
	img.setMatrix(translation(0, 0, -4));
	EXPECT_TRUE(img.matrixToWorld().isApprox(translation(0, 0, 4)));

	img.typedMem<unsigned short>()->at(1, 2, 3) = 9;
	img.setModality(Data::LABEL);
	// The clone copies the pixels deeply, along with the modality and the placement. A write to
	// the clone leaves the original's 9 in place.
	auto copy = img.clone();
	copy->typedMem<unsigned short>()->at(1, 2, 3) = 1;
	EXPECT_EQ(img.typedMem<unsigned short>()->value(1, 2, 3), 9);
	EXPECT_EQ(copy->modality(), Data::LABEL);
	EXPECT_EQ(copy->matrixToWorld(), img.matrixToWorld());
}

TEST(SharedImage, SyncMemReadsBackAChangedGpuCopy)
{
	auto img = makeImage(ImageDescriptor::Float, 2, 2, 1);
	int downloads = 0;
	// A stand-in for the GL copy: any object, read back by the download function.
	auto gl = std::shared_ptr<GlImage>(reinterpret_cast<GlImage*>(new int(0)), [](GlImage* p) { delete reinterpret_cast<int*>(p); });
	// The download function counts its calls and returns a fresh image of the given descriptor
	// filled with 3.0.
	img->setGl(gl, [&](const GlImage&, const ImageDescriptor& d) {
		++downloads;
		auto fresh = std::make_shared<TypedImage<float>>(d);
		fresh->fill(3.0f);
		return fresh;
	});
	EXPECT_TRUE(img->hasGl());
	EXPECT_EQ(img->typedMem<float>()->value(0, 0, 0), 0.0f);
	EXPECT_EQ(downloads, 0) << "both copies current: nothing to read back";

	// Marking the GPU copy dirty makes the CPU copy stale. The next CPU access downloads once and
	// sees 3.0.
	img->setDirtyGl();
	EXPECT_FALSE(img->isMemCurrent());
	EXPECT_EQ(img->typedMem<float>()->value(1, 1, 0), 3.0f);
	EXPECT_EQ(downloads, 1);
	// The CPU copy is current again, so another access downloads nothing.
	img->mem();
	EXPECT_EQ(downloads, 1);

	// Marking the CPU copy dirty flips the state: the GPU copy is now stale and the CPU copy is
	// current.
	img->setDirtyMem();
	EXPECT_FALSE(img->isGlCurrent());
	EXPECT_TRUE(img->isMemCurrent());
}

TEST(SharedImageSet, FocusKindAndOutOfRangeIndices)
{
	SharedImageSet set;
	// An empty set has focus -1, and index -1 (the focused image) gives null.
	EXPECT_EQ(set.get(-1), nullptr);
	EXPECT_EQ(set.mem(-1), nullptr);
	EXPECT_EQ(set.focus(), -1);

	auto flat = makeImage(ImageDescriptor::UnsignedByte, 8, 8, 1);
	auto volume = makeImage(ImageDescriptor::Float, 8, 8, 3);
	set.add(flat);
	// Adding null is ignored, so only two images are stored.
	set.add(nullptr);
	set.add(volume);
	EXPECT_EQ(set.size(), 2);
	EXPECT_EQ(set.get(-1), flat.get()) << "the first image takes the focus";
	// The kind follows the focused image's depth: depth 1 is IMAGE, depth 3 is VOLUME.
	EXPECT_EQ(set.kind(), Data::IMAGE);
	set.setFocus(1);
	EXPECT_EQ(set.get(-1), volume.get());
	EXPECT_EQ(set.kind(), Data::VOLUME);
	EXPECT_EQ(set.get(2), nullptr);
	EXPECT_EQ(set.get(-2), nullptr);
	// An out-of-range focus is ignored, and the focus stays at 1.
	set.setFocus(5);
	EXPECT_EQ(set.focus(), 1);
	// After the focused image is removed, the focus falls back to the remaining image.
	set.remove(1);
	EXPECT_EQ(set.get(-1), flat.get());
}

TEST(SharedImageSet, MatrixIsSharedByItsImages)
{
	SharedImageSet set(makeImage(ImageDescriptor::UnsignedByte, 4, 4, 4));
	set.add(makeImage(ImageDescriptor::UnsignedByte, 4, 4, 4));
	int changes = 0;
	set.signalMatrixChanged.connect([&](const Data*) { ++changes; });
	// The matrix is set once on the set and reaches every image in it, emitting one change.
	set.setMatrixToWorld(translation(5, 6, 7));
	EXPECT_EQ(changes, 1);
	for (const auto& image : set.images())
		EXPECT_EQ(image->matrixToWorld(), translation(5, 6, 7));
	EXPECT_EQ(set.matrixToWorld(), translation(5, 6, 7));
	EXPECT_EQ(set.matrix(), set.matrixFromWorld()) << "image sets keep the world-to-data convention";
	// Setting an equal matrix again emits nothing, so the count stays 1.
	set.setMatrixToWorld(translation(5, 6, 7));
	EXPECT_EQ(changes, 1);

	// The 4x4x4 images' bounds are centred on the translation (5, 6, 7) with extent 4 on each
	// axis.
	const Geometry::AlignedBox box = set.bounds();
	EXPECT_TRUE(box.center().isApprox(Eigen::Vector3d(5, 6, 7)));
	EXPECT_TRUE(box.extent().isApprox(Eigen::Vector3d(4, 4, 4)));
}

TEST(SharedImageSet, CloneWithAndWithoutImages)
{
	SharedImageSet set(makeImage(ImageDescriptor::UnsignedByte, 3, 3, 3));
	set.setName("labels");
	set.setModality(Data::LABEL);
	set.setMatrixToWorld(translation(1, 0, 0));
	set.get(0)->typedMem<unsigned char>()->at(1, 1, 1) = 4;

	// CloneImages copies each image as a new object with the same pixels, and keeps the name and
	// modality.
	auto deep = set.clone(SharedImageSet::CloneImages);
	ASSERT_EQ(deep->size(), 1);
	EXPECT_NE(deep->get(0), set.get(0));
	EXPECT_EQ(deep->get(0)->typedMem<unsigned char>()->value(1, 1, 1), 4);
	EXPECT_EQ(deep->name(), "labels");
	EXPECT_EQ(deep->modality(), Data::LABEL);

	// CloneWithoutImages keeps the placement but no images.
	auto bare = set.clone(SharedImageSet::CloneWithoutImages);
	EXPECT_EQ(bare->size(), 0);
	EXPECT_EQ(bare->matrixToWorld(), translation(1, 0, 0));
	auto added = makeImage(ImageDescriptor::UnsignedByte, 2, 2, 2);
	bare->add(added);
	EXPECT_EQ(bare->get(-1), added.get()) << "an image added to a bare clone is its focused image";
}

// With nothing selected, the policy decides. NoneIsNone selects nothing, NoneIsFocus only the
// focus, and NoneIsAll any non-negative index.
TEST(Selection, NonePolicies)
{
	Selection none;
	none.setFocus(2);
	EXPECT_FALSE(none.isSelected(1, Selection::NoneIsNone));
	EXPECT_TRUE(none.isSelected(2, Selection::NoneIsFocus));
	EXPECT_FALSE(none.isSelected(1, Selection::NoneIsFocus));
	EXPECT_TRUE(none.isSelected(1, Selection::NoneIsAll));
	EXPECT_FALSE(none.isSelected(-1, Selection::NoneIsAll));

	// The constructor sorts the indices, drops duplicates and drops negatives, so {3, 1, 3, -4}
	// becomes {1, 3}.
	Selection some({3, 1, 3, -4});
	EXPECT_EQ(some.selectedIndices(), (std::vector<int>{1, 3}));
	EXPECT_TRUE(some.isSelected(3, Selection::NoneIsNone));
	EXPECT_FALSE(some.isSelected(2, Selection::NoneIsAll)) << "a selection that is not empty decides alone";
}

TEST(DataList, ImagesByKindAndModality)
{
	SharedImageSet labels(makeImage(ImageDescriptor::UnsignedByte, 4, 4, 4));
	labels.setModality(Data::LABEL);
	SharedImageSet flat(makeImage(ImageDescriptor::Float, 4, 4, 1));
	Data other("other");
	// The list mixes a plain data object, a null entry and two image sets. getImages returns only
	// the image sets, in list order.
	const DataList list{&other, &labels, nullptr, &flat};

	EXPECT_EQ(list.getImages(), (std::vector<SharedImageSet*>{&labels, &flat}));
	EXPECT_EQ(list.getImages(Data::VOLUME), (std::vector<SharedImageSet*>{&labels}));
	EXPECT_EQ(list.getImages(Data::IMAGE), (std::vector<SharedImageSet*>{&flat}));
	// UNKNOWN as the kind matches any kind. The second argument filters by modality.
	EXPECT_EQ(list.getImages(Data::UNKNOWN, Data::LABEL), (std::vector<SharedImageSet*>{&labels}));
	EXPECT_TRUE(list.getImages(Data::IMAGE, Data::LABEL).empty());

	OwningDataList owning;
	owning.add(std::make_unique<Data>("x"));
	owning.add(std::make_unique<SharedImageSet>(makeImage(ImageDescriptor::Float, 2, 2, 1)));
	auto second = std::make_unique<SharedImageSet>(makeImage(ImageDescriptor::Float, 2, 2, 2));
	SharedImageSet* secondPtr = second.get();
	owning.add(std::move(second));
	// Removes and returns the first image set of the asked kind, skipping the 2D one, so the size
	// drops from 3 to 2.
	EXPECT_EQ(owning.extractFirstImage(Data::VOLUME).get(), secondPtr);
	EXPECT_EQ(owning.size(), 2u);
	EXPECT_TRUE(owning.extractFirstImage());
	// Once no image set is left, extraction gives null. The plain data object stays, so the size
	// is 1.
	EXPECT_FALSE(owning.extractFirstImage());
	EXPECT_EQ(owning.size(), 1u);
}

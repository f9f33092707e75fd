// ExtractCommandStraightTubesTest.cpp - the main job on straight tubes with flat ends along an
// image axis, written as NIfTI labels: each gives one line of its true length, where the thinning
// of old left nothing or almost nothing of them.
#include "support/HostProgram.h"

#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/NiftiIo.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	struct Section
	{
		std::string name;
		/// The voxels of the cross-section, as (u, v) offsets.
		std::vector<Eigen::Vector2i> voxels;
		/// Half the smaller width, in voxels: how far inside a flat end the largest ball that
		/// fits the tube has its centre, where a centerline ends.
		double endInset = 0.0;
	};

	Section rectangle(int a, int b)
	{
		Section s{std::to_string(a) + " x " + std::to_string(b), {}, 0.5 * std::min(a, b)};
		for (int v = 0; v < b; ++v)
			for (int u = 0; u < a; ++u)
				s.voxels.emplace_back(u, v);
		return s;
	}

	/// The voxel centres within diameter / 2 of a point offset from a voxel centre.
	Section disc(double diameter, const Eigen::Vector2d& offset)
	{
		Section s{"disc " + std::to_string(diameter).substr(0, 3), {}, 0.5 * diameter};
		const int reach = static_cast<int>(diameter) + 1;
		for (int v = -reach; v <= reach; ++v)
			for (int u = -reach; u <= reach; ++u)
				if ((Eigen::Vector2d(u, v) - offset).norm() <= 0.5 * diameter)
					s.voxels.emplace_back(u + reach, v + reach);
		s.name += " (" + std::to_string(s.voxels.size()) + " voxels)";
		return s;
	}

	/// A label image of 0.5 mm voxels holding a tube of the given length (voxels) along the axis,
	/// with flat ends, and a margin of background voxels on every side.
	std::unique_ptr<SharedImageSet> tubeImage(const Section& section, int axis, int length, int margin)
	{
		Eigen::Vector2i hi(0, 0);
		for (const auto& p : section.voxels)
			hi = hi.cwiseMax(p);
		const int u = (axis + 1) % 3, v = (axis + 2) % 3;
		Eigen::Vector3i dims;
		dims[axis] = length + 2 * margin;
		dims[u] = hi.x() + 1 + 2 * margin;
		dims[v] = hi.y() + 1 + 2 * margin;
		ImageDescriptor d(ImageDescriptor::UnsignedByte, dims.x(), dims.y(), dims.z());
		d.spacing = Eigen::Vector3d::Constant(0.5);
		auto image = std::make_shared<SharedImage>(ImageDescriptorWorld(d));
		image->setModality(Data::LABEL);
		auto* mem = image->typedMem<unsigned char>();
		for (const auto& p : section.voxels)
			for (int s = 0; s < length; ++s)
			{
				Eigen::Vector3i q;
				q[axis] = margin + s;
				q[u] = margin + p.x();
				q[v] = margin + p.y();
				mem->at(q.x(), q.y(), q.z()) = 1;
			}
		auto set = std::make_unique<SharedImageSet>(image);
		set->setModality(Data::LABEL);
		return set;
	}

	double totalLength(const std::string& out)
	{
		std::smatch m;
		return std::regex_search(out, m, std::regex("total length ([0-9.e+-]+) mm")) ? std::stod(m[1]) : -1.0;
	}
}

TEST(ExtractCommandStraightTubes, EachGivesItsTrueLength)
{
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tvx-tubes-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder);
	// Cross-sections that thinned to nothing or almost nothing along z: 40 mm tubes.
	const std::vector<Section> sections = {rectangle(2, 1), rectangle(2, 2), rectangle(4, 3), rectangle(4, 4), disc(5.0, {0.3, 0.2})};
	const int length = 80;
	const double spacing = 0.5, tubeLength = length * spacing;
	for (const Section& section : sections)
		for (int axis = 0; axis < 3; ++axis)
			for (int margin : {3, 0})
			{
				SCOPED_TRACE(section.name + " along " + "xyz"[axis] + (margin ? " free" : " touching the border"));
				const std::string label = (folder / "tube.nii.gz").string();
				std::string error;
				ASSERT_TRUE(NiftiIo::save(*tubeImage(section, axis, length, margin), label, &error)) << error;
				const Testing::ProgramOutcome r = Testing::runTervanix("--no-gl extract " + label);
				ASSERT_EQ(r.code, 0) << r.out;
				EXPECT_NE(r.out.find("components 1, cycles 0"), std::string::npos) << r.out;
				// The true centerline runs between the centres of the largest balls at the two ends
				// where a tube is too thin to tell a flat cut from a round end (the 4 x 4 and
				// thinner); a tube touching the border leaves the image there, and runs face
				// to face (between the centres of the face voxels), as a wider one cut flat inside
				// the image does between the middles of its end sections.
				const double trueLength = margin && section.endInset < 2.5 ? tubeLength - 2.0 * section.endInset * spacing : (length - 1) * spacing;
				EXPECT_NEAR(totalLength(r.out), trueLength, 0.05 * trueLength) << r.out;
			}
	std::error_code ec;
	std::filesystem::remove_all(folder, ec);
}

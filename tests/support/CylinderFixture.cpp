// CylinderFixture.cpp - analytic cylinders in label images, with their axis edge.
#include "support/CylinderFixture.h"

#include "support/LabelImages.h"

#include <Eigen/Geometry>

#include <cmath>
#include <utility>

namespace Tervanix
{
	std::vector<CylinderCase> cylinderCases()
	{
		const Eigen::Vector3d iso(0.8, 0.8, 0.8);
		const Eigen::Vector3d aniso(0.5, 0.7, 1.2);
		std::vector<CylinderCase> cases;
		int k = 0;
		// Three radii, two axes, two spacings and three pixel types give 36 cases. The type loop
		// is innermost with three entries, so k % 3 pairs u8 with Identity, u16 with GraphInWorld
		// and float with GraphInImageFrame in every combination.
		for (double r : {2.0, 5.0, 10.0})
			for (auto [axisName, axis] : {std::pair{"aligned", Eigen::Vector3d(0, 0, 1)}, std::pair{"oblique", Eigen::Vector3d(1.0, 0.6, 0.35)}})
				for (auto [spacingName, spacing] : {std::pair{"iso", iso}, std::pair{"aniso", aniso}})
					for (auto [typeName, type] : {std::pair{"u8", int(ImageDescriptor::UnsignedByte)}, std::pair{"u16", int(ImageDescriptor::UnsignedShort)}, std::pair{"float", int(ImageDescriptor::Float)}})
					{
						const auto placement = static_cast<CylinderPlacement>(k++ % 3);
						// Names read like "r5 oblique aniso u16 placement 1", with the placement
						// printed as its enum number.
						cases.push_back({std::string("r") + std::to_string(int(r)) + " " + axisName + " " + spacingName + " " + typeName + " placement " + std::to_string(int(placement)), r, axis, spacing, type, placement});
					}
		return cases;
	}

	CylinderFixture::CylinderFixture(const CylinderCase& c)
		: graph(Graph::Type::Undirected, Graph::Dimension::ThreeD)
	{
		// The sampling step is the smallest spacing: for r5 with anisotropic spacing, step 0.5
		// gives radius 2.5.
		step = c.spacing.minCoeff();
		radius = c.radiusSteps * step;
		const double margin = 3.0 * c.spacing.maxCoeff();
		Vector3i64 dims;
		// Each axis gets 2·ceil((radius + margin) / spacing) + 1 voxels. For radius 2.5 and margin
		// 3 × 1.2 = 3.6 that is 27, 19 and 13 along x, y and z.
		for (int a = 0; a < 3; ++a)
			dims[a] = 2 * static_cast<std::int64_t>(std::ceil((radius + margin) / c.spacing[a])) + 1;
		ImageDescriptor d(ImageDescriptor::UnsignedByte, dims, 1);
		d.spacing = c.spacing;
		const Eigen::Matrix4d placement = c.placement == CylinderPlacement::Identity ? Eigen::Matrix4d::Identity() : skewPlacement();
		const ImageDescriptorWorld geometry(d, placement);

		const Eigen::Vector3d centre = Eigen::Vector3d(0.31, -0.23, 0.17).cwiseProduct(c.spacing);
		const Eigen::Vector3d axis = c.axis.normalized();
		auto toWorld = [&](const Eigen::Vector3d& p) { return (placement * p.homogeneous()).head<3>().eval(); };
		// The tube runs 1000 units either way along the axis, far past the image, so it paints as
		// an unbroken cylinder. 16-bit labels carry the value 1000 rather than 1.
		labels = labelSet(paintLabelTubes(geometry, c.pixelType, {{toWorld(centre - 1e3 * axis), toWorld(centre + 1e3 * axis), radius}},
			c.pixelType == ImageDescriptor::UnsignedShort ? 1000.0 : 1.0));

		const Eigen::Vector3d a = centre - c.spacing.maxCoeff() * axis;
		const Eigen::Vector3d b = centre + c.spacing.maxCoeff() * axis;
		// GraphInWorld stores world positions. Identity and GraphInImageFrame store image-frame
		// positions, and only GraphInImageFrame hands the graph the image's matrix; under Identity
		// that matrix would be the identity anyway.
		if (c.placement == CylinderPlacement::GraphInWorld)
		{
			first = graph.addNode({toWorld(a), {}});
			second = graph.addNode({toWorld(b), {}});
		}
		else
		{
			if (c.placement == CylinderPlacement::GraphInImageFrame)
				graph.setMatrixToWorld(placement);
			first = graph.addNode({a, {}});
			second = graph.addNode({b, {}});
		}
		graph.addEdge(first, second, {});
	}

	double CylinderFixture::feature(int index) const
	{
		// at() throws std::out_of_range when index is past the edge's feature count.
		return graph.edge(first, second)->features.at(static_cast<std::size_t>(index));
	}
}

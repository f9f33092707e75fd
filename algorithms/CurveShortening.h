// CurveShortening.h - distance-weighted curve shortening: node positions follow a flow that draws
// every chain towards the middle of a label image's shape while it shortens, integrated with the
// adaptive Runge-Kutta 5(4) pair of Bogacki and Shampine.
#pragma once

#include "graph/Graph.h"

#include <Eigen/Core>

#include <functional>
#include <memory>

namespace Tervanix
{
	class MemImage;
	class SharedImage;
	class SharedImageSet;

	/// One accepted adaptive step.
	struct BS5Result
	{
		Eigen::MatrixX3d state;		  ///< the fifth-order solution
		Eigen::MatrixX3d derivative;  ///< the force at the new state (the last stage)
		double nextStep = 0.0;		  ///< proposed size of the next step
		double usedStep = 0.0;		  ///< size of this step
		/// False when the error estimate or the new state is not finite: the step is not usable.
		bool finite = true;
	};

	using CurveForce = std::function<Eigen::MatrixX3d(const Eigen::MatrixX3d&)>;

	/// One step of the Bogacki-Shampine 5(4) pair from y with the force f0 = F(y), starting with
	/// step size h: repeated with smaller steps while the error (the Euclidean norm of the
	/// difference of the fifth- and fourth-order solutions) exceeds 0.01, unless h has dropped
	/// below the machine epsilon.
	BS5Result bs5Step(const Eigen::MatrixX3d& y, const Eigen::MatrixX3d& f0, double h, const CurveForce& force);

	/// The distance image of the flow: the label image (the set's selected image; non-zero or,
	/// for other than 8-bit pixels, above 0.5 is inside) resampled to isotropic voxels of size
	/// voxelSize over its labels' bounding box plus a margin, and the Euclidean distance of every
	/// inside voxel to the nearest outside one, in world units (float pixels). Null when the set
	/// has no selected image in CPU memory, holds no label, or the grid would be too large.
	std::unique_ptr<SharedImage> curveShorteningDistanceImage(const SharedImageSet& labels, double voxelSize);

	/// What the flow did.
	struct CurveShorteningResult
	{
		int status = 0;			///< 0 success, 1 failure (graph unchanged)
		int steps = 0;			///< accepted integration steps
		double time = 0.0;		///< pseudo-time reached
		bool converged = false; ///< came to rest before the time or step limit
	};

	/// The flow on graph positions in world space, then two passes of neighbourhood smoothing with
	/// terminal nodes kept. Nodes of a 2-D graph keep their z coordinate. voxelSize is the size of the distance image's voxels; with
	/// preserveTerminalEdges terminal nodes do not move. Logs and returns status 1, leaving the
	/// graph unchanged, without a distance image or when the integration breaks down.
	CurveShorteningResult distanceWeightedCurveShortening(Graph& graph, const SharedImageSet& labels, double voxelSize, bool preserveTerminalEdges);

	/// The flow alone on a prepared distance image (float CPU memory), for callers that hold one.
	CurveShorteningResult distanceWeightedCurveShortening(Graph& graph, const SharedImage& distance, bool preserveTerminalEdges);
}

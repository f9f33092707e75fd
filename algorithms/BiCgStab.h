// BiCgStab.h - the stabilised biconjugate gradient solve of a sparse system with a diagonal
// preconditioner, in fewer passes over memory than Eigen's solver and with the same result.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace Tervanix
{
	/// x with a x = b from a zero start, bit for bit what Eigen's BiCGSTAB with its
	/// DiagonalPreconditioner gives (same tolerance, same iteration cap, same restarts), for builds
	/// that contract no multiply-add. Every dot product sums its terms in the order Eigen's
	/// vectorised sum takes; the vector updates of one step share one pass, and each product with
	/// the matrix carries the dot products of its result. Cost: O(nonzeros) per iteration.
	/// tolerance and maxIterations as Eigen's setTolerance and setMaxIterations; a must be square
	/// with sorted, compressed rows.
	Eigen::VectorXd solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::VectorXd& b, double tolerance, Eigen::Index maxIterations);
}

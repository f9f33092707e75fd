// BiCgStab.h - the stabilised biconjugate gradient solve of a sparse system with a diagonal
// preconditioner, in fewer passes over memory than Eigen's solver, shared by the OpenMP team.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

namespace Tervanix
{
	/// x with a x = b from a zero start by Eigen's BiCGSTAB with its DiagonalPreconditioner (same
	/// tolerance, same iteration cap, same restarts, same steps), to rounding: each dot product
	/// sums fixed blocks of indices in the order of Eigen's vectorised sum and then adds the block
	/// sums in block order, so the result is the same bits for any number of threads. The vector
	/// updates of one step share one pass, and each product with the matrix carries the dot
	/// products of its result. Large systems run on all OpenMP threads. Cost: O(nonzeros) per
	/// iteration. tolerance and maxIterations as Eigen's setTolerance and setMaxIterations; a must
	/// be square with sorted, compressed rows.
	Eigen::VectorXd solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::VectorXd& b, double tolerance, Eigen::Index maxIterations);

	/// The three columns of b solved side by side in the same passes, which read a once for all
	/// three: each column of the result is the same bits as solveBiCgStab of that column alone.
	Eigen::MatrixX3d solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::MatrixX3d& b, double tolerance, Eigen::Index maxIterations);
}

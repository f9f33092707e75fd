// BiCgStabTest.cpp - the fused solver against Eigen's BiCGSTAB on systems of every size class of the
// vectorised sums, with restarts, zero diagonals and a zero right-hand side; the same bits on any
// number of threads, and for three columns side by side as for each alone.
#include "algorithms/BiCgStab.h"

#include <Eigen/IterativeLinearSolvers>
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	using RowMajor = Eigen::SparseMatrix<double, Eigen::RowMajor>;

	/// I + c (I - W) for a random walk's weights W on a ring with chords: the heat kernel's form.
	RowMajor heatKernelLike(int n, double c, std::mt19937& random)
	{
		std::uniform_real_distribution<double> weight(0.1, 1.0);
		std::vector<Eigen::Triplet<double>> entries;
		for (int i = 0; i < n; ++i)
		{
			std::vector<std::pair<int, double>> row;
			for (const int j : {(i + 1) % n, (i + n - 1) % n, (i * 7 + 3) % n})
				if (j != i)
					row.emplace_back(j, weight(random));
			double sum = 0.0;
			for (const auto& [j, w] : row)
				sum += w;
			entries.emplace_back(i, i, 1.0 + c);
			for (const auto& [j, w] : row)
				entries.emplace_back(i, j, -c * w / sum);
		}
		RowMajor a(n, n);
		a.setFromTriplets(entries.begin(), entries.end());
		a.makeCompressed();
		return a;
	}

	/// A nonsymmetric, indefinite system with zeros on parts of its diagonal: restarts and
	/// unpreconditioned rows.
	RowMajor awkward(int n, std::mt19937& random)
	{
		std::uniform_real_distribution<double> value(-1.0, 1.0);
		std::vector<Eigen::Triplet<double>> entries;
		for (int i = 0; i < n; ++i)
		{
			if (i % 3 != 0)
				entries.emplace_back(i, i, 2.0 + value(random));
			entries.emplace_back(i, (i + 1) % n, value(random));
			entries.emplace_back(i, (i * 5 + 2) % n, value(random));
		}
		RowMajor a(n, n);
		a.setFromTriplets(entries.begin(), entries.end());
		a.makeCompressed();
		return a;
	}

	Eigen::VectorXd eigenSolve(const RowMajor& rowMajor, const Eigen::VectorXd& b, Eigen::Index maxIterations)
	{
		const Eigen::SparseMatrix<double> a = rowMajor;
		Eigen::BiCGSTAB<Eigen::SparseMatrix<double>, Eigen::DiagonalPreconditioner<double>> solver;
		solver.setTolerance(std::numeric_limits<double>::epsilon());
		solver.setMaxIterations(maxIterations);
		solver.compute(a);
		return solver.solve(b);
	}

	bool sameBits(const Eigen::VectorXd& a, const Eigen::VectorXd& b)
	{
		return a.size() == b.size() && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
	}
}

TEST(BiCgStab, SolvesAsEigensSolverForEverySizeAndSystem)
{
	std::mt19937 random(7);
	std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
	for (const int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 33, 1000, 4099})
		for (const std::string kind : {"heat kernel", "strong heat kernel", "awkward", "zero right-hand side"})
		{
			SCOPED_TRACE(kind + ", n = " + std::to_string(n));
			const RowMajor a = kind == "awkward" ? awkward(n, random) : heatKernelLike(n, kind == "strong heat kernel" ? 200.0 : 2.0, random);
			Eigen::VectorXd b(n);
			for (int i = 0; i < n; ++i)
				b[i] = kind == "zero right-hand side" ? 0.0 : coordinate(random);
			// The awkward systems stop at a cap, mid-way through their restarts.
			const Eigen::Index cap = kind == "awkward" ? 60 : 2 * n;
			const Eigen::VectorXd expected = eigenSolve(a, b, cap);
			const Eigen::VectorXd x = solveBiCgStab(a, b, std::numeric_limits<double>::epsilon(), cap);
			if (n <= 1000)
			{
				// Up to a thousand terms (and beyond) a dot product is one block, summed in the order
				// of Eigen's own sums: the same bits, restarts and cap included.
				EXPECT_TRUE(sameBits(x, expected)) << "largest difference " << (x - expected).cwiseAbs().maxCoeff();
				continue;
			}
			if (kind == "awkward")
				continue;	// stopped far from a solution, where the last bits of a sum steer anywhere
			EXPECT_LE((a * x - b).norm(), 1e-13 * b.norm());
			EXPECT_LE((x - expected).cwiseAbs().maxCoeff(), 1e-12 * expected.cwiseAbs().maxCoeff());
		}
}

TEST(BiCgStab, GivesTheSameBitsOnAnyNumberOfThreadsAndForColumnsSideBySide)
{
	// Large enough to be shared among the threads, in many blocks that the threads claim in any
	// order. The columns stop at different iterations: one is zero, one far larger than another.
	std::mt19937 random(11);
	std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
	const int n = 40000;
	const int threadsBefore = omp_get_max_threads();
	for (const std::string kind : {"heat kernel", "awkward"})
	{
		SCOPED_TRACE(kind);
		const RowMajor a = kind == "awkward" ? awkward(n, random) : heatKernelLike(n, 2.0, random);
		const Eigen::Index cap = kind == "awkward" ? 60 : 2 * n;
		Eigen::MatrixX3d b(n, 3);
		for (int i = 0; i < n; ++i)
			b.row(i) << coordinate(random), 0.0, 1e6 * coordinate(random);
		std::vector<Eigen::MatrixX3d> results;
		for (const int threads : {1, 2, 3, 8})
		{
			omp_set_num_threads(threads);
			results.push_back(solveBiCgStab(a, b, std::numeric_limits<double>::epsilon(), cap));
		}
		omp_set_num_threads(threadsBefore);
		for (std::size_t i = 1; i < results.size(); ++i)
			EXPECT_TRUE(sameBits(results[i].reshaped(), results[0].reshaped())) << "run " << i;
		for (int c = 0; c < 3; ++c)
		{
			SCOPED_TRACE(c);
			const Eigen::VectorXd column = b.col(c);
			const Eigen::VectorXd alone = solveBiCgStab(a, column, std::numeric_limits<double>::epsilon(), cap);
			EXPECT_TRUE(sameBits(results[0].col(c), alone));
			if (kind == "heat kernel")
			{
				EXPECT_LE((a * alone - column).norm(), 1e-13 * std::max(column.norm(), 1.0));
			}
		}
		EXPECT_TRUE(results[0].col(1).isZero(0.0));
	}
}

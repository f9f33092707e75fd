// BiCgStab.cpp - BiCGSTAB with a diagonal preconditioner in four fused passes per iteration.
//
// Computes: the solution of a x = b from a zero start, as Eigen's BiCGSTAB computes it.
// Inputs: a square row-major sparse matrix (compressed, sorted rows), the right-hand side, the
//   tolerance and iteration cap.
// Result: x. Cost: O(nonzeros + n) per iteration, two products with the matrix and four passes
//   over the vectors each.
// Statuses: none; a breakdown shows as non-finite values, as in Eigen's solver.
#include "algorithms/BiCgStab.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace Tervanix
{
	namespace
	{
		using Index = Eigen::Index;

		/// One pass over indices 0..n-1 in ascending order: element(k, terms) does index k's work
		/// and gives S terms, and totals[s] is the sum of the terms s, added in the order Eigen's
		/// vectorised sum of a vector of doubles (two-wide packets, two accumulators) adds them:
		/// the terms of the whole blocks of four go to four lanes (k mod 4), lanes 0+2 and 1+3 are
		/// joined, then a last pair, then an odd last term.
		template <int S, typename Element>
		void orderedPass(Index n, double (&totals)[S], Element&& element)
		{
			const Index blocked = n >= 4 ? n & ~Index(3) : 0;
			double lane[S][4];
			double tail[S][3];
			double terms[S];
			if (blocked > 0)
			{
				// The first block starts the lanes: 0 + -0 would not be -0.
				for (Index j = 0; j < 4; ++j)
				{
					element(j, terms);
					for (int t = 0; t < S; ++t)
						lane[t][j] = terms[t];
				}
				for (Index k = 4; k < blocked; k += 4)
					for (Index j = 0; j < 4; ++j)
					{
						element(k + j, terms);
						for (int t = 0; t < S; ++t)
							lane[t][j] += terms[t];
					}
			}
			for (Index k = blocked; k < n; ++k)
			{
				element(k, terms);
				for (int t = 0; t < S; ++t)
					tail[t][k - blocked] = terms[t];
			}
			const Index paired = n & ~Index(1);
			for (int t = 0; t < S; ++t)
			{
				if (n == 0)
				{
					totals[t] = 0.0;
					continue;
				}
				if (n == 1)
				{
					totals[t] = tail[t][0];
					continue;
				}
				double sum;
				if (blocked > 0)
				{
					double even = lane[t][0] + lane[t][2];
					double odd = lane[t][1] + lane[t][3];
					if (paired > blocked)
					{
						even += tail[t][0];
						odd += tail[t][1];
					}
					sum = even + odd;
				}
				else
					sum = tail[t][0] + tail[t][1];
				if (n & 1)
					sum += tail[t][n - 1 - blocked];
				totals[t] = sum;
			}
		}

		/// Row i of a times x: the terms in ascending column from 0, as the column-major product
		/// accumulates them into its result.
		inline double rowTimes(const int* outer, const int* inner, const double* values, const double* x, Index i)
		{
			double sum = 0.0;
			for (int k = outer[i]; k < outer[i + 1]; ++k)
				sum += values[k] * x[inner[k]];
			return sum;
		}
	}

	Eigen::VectorXd solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::VectorXd& b, double tolerance, Index maxIterations)
	{
		const Index n = a.cols();
		const int* outer = a.outerIndexPtr();
		const int* inner = a.innerIndexPtr();
		const double* values = a.valuePtr();

		// The preconditioner: the inverse of each nonzero diagonal entry, 1 elsewhere.
		Eigen::VectorXd invDiagonal(n);
		for (Index j = 0; j < n; ++j)
		{
			int k = outer[j];
			while (k < outer[j + 1] && inner[k] != j)
				++k;
			invDiagonal[j] = k < outer[j + 1] && values[k] != 0.0 ? 1.0 / values[k] : 1.0;
		}

		Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
		Eigen::VectorXd r(n);
		// r = b - a x, and its squared norm.
		auto residual = [&] {
			double squared[1];
			orderedPass(n, squared, [&](Index k, double (&terms)[1]) {
				r[k] = b[k] - rowTimes(outer, inner, values, x.data(), k);
				terms[0] = r[k] * r[k];
			});
			return squared[0];
		};
		double rSquared = residual();
		Eigen::VectorXd r0 = r;
		double r0Squared = rSquared;
		double bSquared[1];
		orderedPass(n, bSquared, [&](Index k, double (&terms)[1]) { terms[0] = b[k] * b[k]; });
		if (bSquared[0] == 0.0)
			return x;

		double rho = 1.0, alpha = 1.0, w = 1.0;
		Eigen::VectorXd v = Eigen::VectorXd::Zero(n), p = Eigen::VectorXd::Zero(n);
		Eigen::VectorXd y(n), z(n), s(n), t(n);
		const double tolerance2 = tolerance * tolerance * bSquared[0];
		const double epsilon2 = std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon();
		// r0 . r of the coming iteration, carried from the pass that made r.
		double r0r = r0Squared;
		Index i = 0, restarts = 0;
		while (rSquared > tolerance2 && i < maxIterations)
		{
			const double rhoOld = rho;
			rho = r0r;
			if (std::abs(rho) < epsilon2 * r0Squared)
			{
				// The residual became too orthogonal to r0: start again from the present x.
				rSquared = residual();
				r0 = r;
				rho = r0Squared = rSquared;
				if (restarts++ == 0)
					i = 0;
			}
			const double beta = (rho / rhoOld) * (alpha / w);
			for (Index k = 0; k < n; ++k)
			{
				p[k] = r[k] + beta * (p[k] - w * v[k]);
				y[k] = invDiagonal[k] * p[k];
			}
			double r0v[1];
			orderedPass(n, r0v, [&](Index k, double (&terms)[1]) {
				v[k] = rowTimes(outer, inner, values, y.data(), k);
				terms[0] = r0[k] * v[k];
			});
			alpha = rho / r0v[0];
			for (Index k = 0; k < n; ++k)
			{
				s[k] = r[k] - alpha * v[k];
				z[k] = invDiagonal[k] * s[k];
			}
			double ts[2];	// t . t, t . s
			orderedPass(n, ts, [&](Index k, double (&terms)[2]) {
				t[k] = rowTimes(outer, inner, values, z.data(), k);
				terms[0] = t[k] * t[k];
				terms[1] = t[k] * s[k];
			});
			w = ts[0] > 0.0 ? ts[1] / ts[0] : 0.0;
			double sums[2];	// r . r, r0 . r
			orderedPass(n, sums, [&](Index k, double (&terms)[2]) {
				x[k] += alpha * y[k] + w * z[k];
				r[k] = s[k] - w * t[k];
				terms[0] = r[k] * r[k];
				terms[1] = r0[k] * r[k];
			});
			rSquared = sums[0];
			r0r = sums[1];
			++i;
		}
		return x;
	}
}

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

		/// The sum of n terms, added in the order Eigen's vectorised sum of a vector of doubles
		/// (two-wide packets, two accumulators) adds them: terms of the whole blocks of four go to
		/// four lanes (i mod 4), lanes 0+2 and 1+3 are joined, then a last pair, then the odd term.
		/// The terms must come in ascending index.
		class OrderedSum
		{
		public:
			explicit OrderedSum(Index n)
				: m_n(n)
				, m_blocked(n >= 4 ? n & ~Index(3) : 0)
				, m_paired(n & ~Index(1))
			{
			}

			void add(Index i, double term)
			{
				if (i < m_blocked)
				{
					// The first block starts the lanes: 0 + -0 would not be -0.
					if (i < 4)
						m_lane[i] = term;
					else
						m_lane[i & 3] += term;
				}
				else
					m_tail[i - m_blocked] = term;
			}

			double total() const
			{
				if (m_n == 0)
					return 0.0;
				if (m_n == 1)
					return m_tail[0];
				double sum;
				if (m_blocked > 0)
				{
					double even = m_lane[0] + m_lane[2];
					double odd = m_lane[1] + m_lane[3];
					if (m_paired > m_blocked)
					{
						even += m_tail[0];
						odd += m_tail[1];
					}
					sum = even + odd;
				}
				else
					sum = m_tail[0] + m_tail[1];
				if (m_n & 1)
					sum += m_tail[m_n - 1 - m_blocked];
				return sum;
			}

		private:
			Index m_n, m_blocked, m_paired;
			double m_lane[4] = {0.0, 0.0, 0.0, 0.0};
			double m_tail[3] = {0.0, 0.0, 0.0};
		};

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
			OrderedSum squared(n);
			for (Index i = 0; i < n; ++i)
			{
				r[i] = b[i] - rowTimes(outer, inner, values, x.data(), i);
				squared.add(i, r[i] * r[i]);
			}
			return squared.total();
		};
		double rSquared = residual();
		Eigen::VectorXd r0 = r;
		double r0Squared = rSquared;
		double bSquared;
		{
			OrderedSum squared(n);
			for (Index i = 0; i < n; ++i)
				squared.add(i, b[i] * b[i]);
			bSquared = squared.total();
		}
		if (bSquared == 0.0)
			return x;

		double rho = 1.0, alpha = 1.0, w = 1.0;
		Eigen::VectorXd v = Eigen::VectorXd::Zero(n), p = Eigen::VectorXd::Zero(n);
		Eigen::VectorXd y(n), z(n), s(n), t(n);
		const double tolerance2 = tolerance * tolerance * bSquared;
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
			double r0v;
			{
				OrderedSum sum(n);
				for (Index k = 0; k < n; ++k)
				{
					v[k] = rowTimes(outer, inner, values, y.data(), k);
					sum.add(k, r0[k] * v[k]);
				}
				r0v = sum.total();
			}
			alpha = rho / r0v;
			for (Index k = 0; k < n; ++k)
			{
				s[k] = r[k] - alpha * v[k];
				z[k] = invDiagonal[k] * s[k];
			}
			double tt, ts;
			{
				OrderedSum squared(n), dot(n);
				for (Index k = 0; k < n; ++k)
				{
					t[k] = rowTimes(outer, inner, values, z.data(), k);
					squared.add(k, t[k] * t[k]);
					dot.add(k, t[k] * s[k]);
				}
				tt = squared.total();
				ts = dot.total();
			}
			w = tt > 0.0 ? ts / tt : 0.0;
			{
				OrderedSum squared(n), dot(n);
				for (Index k = 0; k < n; ++k)
				{
					x[k] += alpha * y[k] + w * z[k];
					r[k] = s[k] - w * t[k];
					squared.add(k, r[k] * r[k]);
					dot.add(k, r0[k] * r[k]);
				}
				rSquared = squared.total();
				r0r = dot.total();
			}
			++i;
		}
		return x;
	}
}

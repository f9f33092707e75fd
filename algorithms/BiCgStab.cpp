// BiCgStab.cpp - BiCGSTAB with a diagonal preconditioner in five fused passes per iteration, for
// one right-hand side or three side by side, the passes shared by the OpenMP team.
//
// Computes: the solution of a x = b from a zero start, with the steps of Eigen's BiCGSTAB.
// Inputs: a square row-major sparse matrix (compressed, sorted rows), one or three right-hand
//   sides, the tolerance and iteration cap.
// Result: x, the same bits for any number of threads. Cost: O(nonzeros + n) per iteration, two
//   products with the matrix and five passes over the vectors, each pass ending when its last
//   block is done.
// Statuses: none; a breakdown shows as non-finite values, as in Eigen's solver.
#include "algorithms/BiCgStab.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <omp.h>

namespace Tervanix
{
	// The short loops over columns and terms are unrolled by pragma: -O2 keeps them, and with them
	// the per-column arrays in memory, which costs a third of the solve.
	namespace
	{
		using Index = Eigen::Index;

		/// Indices per block of a dot product. Blocks depend on n alone, never on the number of
		/// threads, and so do the sums.
		constexpr Index kBlock = 2048;
		/// From this many unknowns (four blocks) the passes are shared by all threads: measured, 8192
		/// unknowns solve twice as fast on eight threads as on one, 4096 barely faster.
		constexpr Index kParallelUnknowns = 8192;
		/// The most terms a pass sums: two for each of three columns.
		constexpr int kMaxTerms = 6;

		/// One pass over indices begin..end-1 in ascending order: element(k, terms) does index k's
		/// work and gives S terms, and totals[s] is the sum of the terms s, added in the order Eigen's
		/// vectorised sum of a vector of doubles (two-wide packets, two accumulators) adds them:
		/// the terms of the whole groups of four go to four lanes (k mod 4), lanes 0+2 and 1+3 are
		/// joined, then a last pair, then an odd last term.
		template <int S, typename Element>
		void orderedPass(Index begin, Index end, double (&totals)[S], Element&& element)
		{
			const Index n = end - begin;
			const Index blocked = n >= 4 ? n & ~Index(3) : 0;
			double lane[S][4];
			double tail[S][3];
			double terms[S];
			if (blocked > 0)
			{
				// The first group starts the lanes: 0 + -0 would not be -0.
				for (Index j = 0; j < 4; ++j)
				{
					element(begin + j, terms);
#pragma GCC unroll 8
					for (int t = 0; t < S; ++t)
						lane[t][j] = terms[t];
				}
				for (Index k = 4; k < blocked; k += 4)
					for (Index j = 0; j < 4; ++j)
					{
						element(begin + k + j, terms);
#pragma GCC unroll 8
						for (int t = 0; t < S; ++t)
							lane[t][j] += terms[t];
					}
			}
			for (Index k = blocked; k < n; ++k)
			{
				element(begin + k, terms);
#pragma GCC unroll 8
				for (int t = 0; t < S; ++t)
					tail[t][k - blocked] = terms[t];
			}
			const Index paired = n & ~Index(1);
#pragma GCC unroll 8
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

		/// Passes over 0..n-1 in blocks of kBlock, made by a team of threads that claim one block at a
		/// time. The thread that ends a pass's last block adds the block sums in block order and
		/// opens the next pass. A pass waits for blocks, not for threads: a thread that the system
		/// has put aside holds up only a block it has claimed, where a barrier would wait for it
		/// (on a busy machine a time slice, milliseconds, at every pass).
		class BlockPasses
		{
		public:
			/// The low bits of the claim word count the blocks claimed, the others number the pass.
			static constexpr int kBlockBits = 24;

			explicit BlockPasses(Index n)
				: m_n(n)
				, m_blocks((n + kBlock - 1) / kBlock)
				, m_sums(static_cast<std::size_t>(m_blocks) * kMaxTerms, 0.0)
			{
			}

			/// Run by every thread of the team. work(begin, end, sums) does the present pass on
			/// indices begin..end-1 and puts the block's sums in sums[0..kMaxTerms); step(totals),
			/// called between passes by one thread, gets the totals and sets up the next pass, or
			/// returns false after the last. n must be positive.
			template <typename Work, typename Step>
			void run(Work&& work, Step&& step)
			{
				int idle = 0;
				while (true)
				{
					std::uint64_t word = m_claim.load(std::memory_order_acquire);
					const Index block = static_cast<Index>(word & ((std::uint64_t(1) << kBlockBits) - 1));
					if (block >= m_blocks)
					{
						if (m_isFinished.load(std::memory_order_acquire))
							return;
						// Briefly spin, then give the core to whoever holds the last blocks.
						if (++idle < 256)
							pause();
						else
							std::this_thread::yield();
						continue;
					}
					if (!m_claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
						continue;
					idle = 0;
					work(block * kBlock, std::min(m_n, (block + 1) * kBlock), m_sums.data() + block * kMaxTerms);
					if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 != m_blocks)
						continue;
					// The pass is complete and no other thread can touch it any more.
					m_done.store(0, std::memory_order_relaxed);
					double totals[kMaxTerms];
					for (int t = 0; t < kMaxTerms; ++t)
					{
						double total = m_sums[static_cast<std::size_t>(t)];
						for (Index b = 1; b < m_blocks; ++b)
							total += m_sums[static_cast<std::size_t>(b * kMaxTerms + t)];
						totals[t] = total;
					}
					if (!step(static_cast<const double*>(totals)))
					{
						m_isFinished.store(true, std::memory_order_release);
						return;
					}
					m_claim.store(((word >> kBlockBits) + 1) << kBlockBits, std::memory_order_release);
				}
			}

		private:
			static void pause()
			{
#if defined(__x86_64__) || defined(__i386__)
				__builtin_ia32_pause();
#endif
			}

			Index m_n;
			Index m_blocks;
			std::vector<double> m_sums;
			std::atomic<std::uint64_t> m_claim{0};
			std::atomic<Index> m_done{0};
			std::atomic<bool> m_isFinished{false};
		};

		/// Row i of a times the C columns of x, whose entry (j, c) is x[j * step + c * stride]: the
		/// terms in ascending column from 0, as the column-major product accumulates them into its
		/// result.
		template <int C>
		inline void rowTimes(const int* outer, const int* inner, const double* values, const double* x, Index step, Index stride, Index i, double (&sum)[C])
		{
#pragma GCC unroll 4
			for (int c = 0; c < C; ++c)
				sum[c] = 0.0;
			for (int k = outer[i]; k < outer[i + 1]; ++k)
			{
				const double value = values[k];
				const double* xk = x + static_cast<Index>(inner[k]) * step;
#pragma GCC unroll 4
				for (int c = 0; c < C; ++c)
					sum[c] += value * xk[c * stride];
			}
		}

		/// The scalars of one column's solve.
		struct Column
		{
			double rho = 1.0, rhoOld = 1.0, alpha = 1.0, w = 1.0, beta = 0.0;
			double rSquared = 0.0, r0Squared = 0.0, r0r = 0.0, tolerance2 = 0.0;
			Index iteration = 0, restarts = 0;
			bool isActive = false;
			bool isRestarting = false;
		};

		/// The C columns of b (column-major, n rows) solved into x, laid out alike, as a sequence of
		/// passes. The solver's own vectors interleave the columns (index k * C + c), so that a
		/// product with the matrix reads the entries of a column index together. A column that has
		/// stopped is left alone, so each gives what its own solve gives.
		template <int C>
		class ColumnSolve
		{
		public:
			ColumnSolve(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const double* b, double* x, double tolerance, Index maxIterations)
				: m_n(a.cols())
				, m_outer(a.outerIndexPtr())
				, m_inner(a.innerIndexPtr())
				, m_values(a.valuePtr())
				, m_b(b)
				, m_x(x)
				, m_tolerance(tolerance)
				, m_maxIterations(maxIterations)
				// One block for all vectors, left uninitialised: measured, nine blocks of their own
				// made the next large allocations (the averaging's arrays) half as slow again to fill.
				, m_workspace(new double[static_cast<std::size_t>(a.cols() * (8 * C + 1))])
			{
				double* next = m_workspace.get();
				for (double** vector : {&m_r, &m_r0, &m_v, &m_p, &m_y, &m_z, &m_s, &m_t})
				{
					*vector = next;
					next += a.cols() * C;
				}
				m_invDiagonal = next;
			}

			/// One pass on indices begin..end-1, its sums in sums.
			void work(Index begin, Index end, double* sums)
			{
				switch (m_pass)
				{
				case Pass::Start:
					// The preconditioner, the inverse of each nonzero diagonal entry (1 elsewhere),
					// and the zero start.
					for (Index k = begin; k < end; ++k)
					{
						int e = m_outer[k];
						while (e < m_outer[k + 1] && m_inner[e] != k)
							++e;
						m_invDiagonal[k] = e < m_outer[k + 1] && m_values[e] != 0.0 ? 1.0 / m_values[e] : 1.0;
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
							m_x[k + c * m_n] = m_v[k * C + c] = m_p[k * C + c] = 0.0;
					}
					return;
				case Pass::Residual:
				case Pass::Restart:
				{
					// r = b - a x, r0 = r, with their squared norms and, at the start, those of b.
					bool isChanging[C];
#pragma GCC unroll 4
					for (int c = 0; c < C; ++c)
						isChanging[c] = m_pass == Pass::Residual || m_column[c].isRestarting;
					sumBlock<2 * C>(begin, end, sums, [&](Index k, double (&terms)[2 * C]) {
						double product[C];
						rowTimes(m_outer, m_inner, m_values, m_x, 1, m_n, k, product);
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							const Index e = k * C + c;
							terms[c] = 0.0;
							const double b = m_b[k + c * m_n];
							terms[C + c] = b * b;
							if (!isChanging[c])
								continue;
							m_r0[e] = m_r[e] = b - product[c];
							terms[c] = m_r[e] * m_r[e];
						}
					});
					return;
				}
				case Pass::Direction:
				{
					double beta[C], w[C];
					bool isActive[C];
					scalars(beta, &Column::beta, w, &Column::w, isActive);
					for (Index k = begin; k < end; ++k)
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							if (!isActive[c])
								continue;
							const Index e = k * C + c;
							m_p[e] = m_r[e] + beta[c] * (m_p[e] - w[c] * m_v[e]);
							m_y[e] = m_invDiagonal[k] * m_p[e];
						}
					return;
				}
				case Pass::FirstProduct:
				{
					bool isActive[C];
#pragma GCC unroll 4
					for (int c = 0; c < C; ++c)
						isActive[c] = m_column[c].isActive;
					sumBlock<C>(begin, end, sums, [&](Index k, double (&terms)[C]) {
						double product[C];
						rowTimes(m_outer, m_inner, m_values, m_y, C, 1, k, product);
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							const Index e = k * C + c;
							terms[c] = 0.0;
							if (!isActive[c])
								continue;
							m_v[e] = product[c];
							terms[c] = m_r0[e] * m_v[e];
						}
					});
					return;
				}
				case Pass::Correction:
				{
					double alpha[C], unused[C];
					bool isActive[C];
					scalars(alpha, &Column::alpha, unused, &Column::w, isActive);
					for (Index k = begin; k < end; ++k)
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							if (!isActive[c])
								continue;
							const Index e = k * C + c;
							m_s[e] = m_r[e] - alpha[c] * m_v[e];
							m_z[e] = m_invDiagonal[k] * m_s[e];
						}
					return;
				}
				case Pass::SecondProduct:
				{
					bool isActive[C];
#pragma GCC unroll 4
					for (int c = 0; c < C; ++c)
						isActive[c] = m_column[c].isActive;
					// t . t, then t . s
					sumBlock<2 * C>(begin, end, sums, [&](Index k, double (&terms)[2 * C]) {
						double product[C];
						rowTimes(m_outer, m_inner, m_values, m_z, C, 1, k, product);
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							const Index e = k * C + c;
							terms[c] = terms[C + c] = 0.0;
							if (!isActive[c])
								continue;
							m_t[e] = product[c];
							terms[c] = m_t[e] * m_t[e];
							terms[C + c] = m_t[e] * m_s[e];
						}
					});
					return;
				}
				case Pass::Update:
				{
					double alpha[C], w[C];
					bool isActive[C];
					scalars(alpha, &Column::alpha, w, &Column::w, isActive);
					// r . r, then r0 . r
					sumBlock<2 * C>(begin, end, sums, [&](Index k, double (&terms)[2 * C]) {
#pragma GCC unroll 4
						for (int c = 0; c < C; ++c)
						{
							const Index e = k * C + c;
							terms[c] = terms[C + c] = 0.0;
							if (!isActive[c])
								continue;
							m_x[k + c * m_n] += alpha[c] * m_y[e] + w[c] * m_z[e];
							m_r[e] = m_s[e] - w[c] * m_t[e];
							terms[c] = m_r[e] * m_r[e];
							terms[C + c] = m_r0[e] * m_r[e];
						}
					});
					return;
				}
				}
			}

			/// Between passes: takes the totals of the pass made and picks the next; false when the
			/// solve is over.
			bool step(const double* totals)
			{
				switch (m_pass)
				{
				case Pass::Start:
					m_pass = Pass::Residual;
					return true;
				case Pass::Residual:
					for (int c = 0; c < C; ++c)
					{
						Column& q = m_column[c];
						q.rSquared = q.r0Squared = q.r0r = totals[c];
						q.tolerance2 = m_tolerance * m_tolerance * totals[C + c];
						// A zero right-hand side has the zero start for its solution.
						q.isActive = totals[C + c] != 0.0;
					}
					return nextIteration();
				case Pass::Restart:
					for (Column& q : m_column)
					{
						if (!q.isRestarting)
							continue;
						q.rSquared = totals[&q - m_column];
						q.rho = q.r0Squared = q.rSquared;
						if (q.restarts++ == 0)
							q.iteration = 0;
					}
					return startIteration();
				case Pass::Direction:
					m_pass = Pass::FirstProduct;
					return true;
				case Pass::FirstProduct:
					for (int c = 0; c < C; ++c)
						if (m_column[c].isActive)
							m_column[c].alpha = m_column[c].rho / totals[c];
					m_pass = Pass::Correction;
					return true;
				case Pass::Correction:
					m_pass = Pass::SecondProduct;
					return true;
				case Pass::SecondProduct:
					for (int c = 0; c < C; ++c)
						if (m_column[c].isActive)
							m_column[c].w = totals[c] > 0.0 ? totals[C + c] / totals[c] : 0.0;
					m_pass = Pass::Update;
					return true;
				case Pass::Update:
					for (int c = 0; c < C; ++c)
					{
						Column& q = m_column[c];
						if (!q.isActive)
							continue;
						q.rSquared = totals[c];
						q.r0r = totals[C + c];
						++q.iteration;
					}
					return nextIteration();
				}
				return false;
			}

		private:
			enum class Pass : std::uint8_t
			{
				Start,
				Residual,
				Restart,
				Direction,
				FirstProduct,
				Correction,
				SecondProduct,
				Update,
			};

			template <int S, typename Element>
			static void sumBlock(Index begin, Index end, double* sums, Element&& element)
			{
				double totals[S];
				orderedPass(begin, end, totals, element);
				std::copy(totals, totals + S, sums);
			}

			/// The columns' scalars as locals, which the stores to the vectors cannot change.
			void scalars(double (&first)[C], double Column::*firstMember, double (&second)[C], double Column::*secondMember, bool (&isActive)[C]) const
			{
				for (int c = 0; c < C; ++c)
				{
					first[c] = m_column[c].*firstMember;
					second[c] = m_column[c].*secondMember;
					isActive[c] = m_column[c].isActive;
				}
			}

			/// The test at the head of an iteration: which columns go on, and which of them restart.
			bool nextIteration()
			{
				const double epsilon2 = std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon();
				bool isAnyActive = false;
				bool isAnyRestarting = false;
				for (Column& q : m_column)
				{
					q.isRestarting = false;
					if (q.isActive && !(q.rSquared > q.tolerance2 && q.iteration < m_maxIterations))
						q.isActive = false;
					if (!q.isActive)
						continue;
					isAnyActive = true;
					q.rhoOld = q.rho;
					q.rho = q.r0r;
					// The residual became too orthogonal to r0: start again from the present x.
					if (std::abs(q.rho) < epsilon2 * q.r0Squared)
						q.isRestarting = isAnyRestarting = true;
				}
				if (!isAnyActive)
					return false;
				if (isAnyRestarting)
				{
					m_pass = Pass::Restart;
					return true;
				}
				return startIteration();
			}

			bool startIteration()
			{
				for (Column& q : m_column)
					if (q.isActive)
						q.beta = (q.rho / q.rhoOld) * (q.alpha / q.w);
				m_pass = Pass::Direction;
				return true;
			}

			Index m_n;
			const int* m_outer;
			const int* m_inner;
			const double* m_values;
			const double* m_b;
			double* m_x;
			double m_tolerance;
			Index m_maxIterations;
			std::unique_ptr<double[]> m_workspace;
			double* m_invDiagonal;
			double *m_r, *m_r0, *m_v, *m_p, *m_y, *m_z, *m_s, *m_t;
			Column m_column[C];
			Pass m_pass = Pass::Start;
		};

		template <int C>
		void solveColumns(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const double* b, double* x, double tolerance, Index maxIterations)
		{
			const Index n = a.cols();
			if (n == 0)
				return;
			ColumnSolve<C> solve(a, b, x, tolerance, maxIterations);
			BlockPasses passes(n);
			const int threads = n >= kParallelUnknowns ? std::max(1, omp_get_max_threads()) : 1;
#pragma omp parallel num_threads(threads)
			passes.run([&](Index begin, Index end, double* sums) { solve.work(begin, end, sums); }, [&](const double* totals) { return solve.step(totals); });
		}
	}

	Eigen::VectorXd solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::VectorXd& b, double tolerance, Index maxIterations)
	{
		Eigen::VectorXd x(a.cols());
		solveColumns<1>(a, b.data(), x.data(), tolerance, maxIterations);
		return x;
	}

	Eigen::MatrixX3d solveBiCgStab(const Eigen::SparseMatrix<double, Eigen::RowMajor>& a, const Eigen::MatrixX3d& b, double tolerance, Index maxIterations)
	{
		Eigen::MatrixX3d x(a.cols(), 3);
		solveColumns<3>(a, b.data(), x.data(), tolerance, maxIterations);
		return x;
	}
}

// ReductionWrapper.h - the per-channel maximum of an image leaf, with the voxel where it lies on
// request: on the GPU through the runtime when it takes it, else on the CPU with OpenMP.
#pragma once

#include "imagemath/Array.h"
#include "imagemath/ImgOps.h"
#include "sdk/gl/expr/ExpressionRuntime.h"
#include "sdk/lib/Selection.h"

#include <Eigen/Core>

#include <vector>

namespace Tervanix::ImageMath::internal
{
	/// Keeps per channel the record (x, y, z, value) with the larger value; an equal value keeps
	/// the record already held (the earlier voxel).
	void vec4argmax(std::vector<Eigen::Vector4d>& best, const std::vector<Eigen::Vector4d>& candidates);

	class ReductionWrapperBase
	{
	public:
		explicit ReductionWrapperBase(const Selection& selection)
			: m_selection(selection)
		{
		}
		virtual ~ReductionWrapperBase() = default;
		virtual const GlExprInterface& operand() const = 0;
		virtual GlExprInterface& operand() = 0;
		virtual const ImgOps::BinaryImgOpGl& op() const = 0;
		/// One value per channel; with argmax, one (x, y, z, 0) per channel appended to it.
		virtual Eigen::VectorXd eval(std::vector<Eigen::Vector4i>* argmax) const = 0;

	protected:
		Selection m_selection;
	};

	class ReductionWrapperGlBase
	{
	public:
		virtual ~ReductionWrapperGlBase() = default;
	};

	class ReductionWrapperGl : public ReductionWrapperGlBase
	{
	public:
		/// The GPU maximum of the leaf's image; false when the runtime declines.
		bool reduceGl(Eigen::VectorXd& result, std::vector<Eigen::Vector4i>* argmax) const;

	protected:
		explicit ReductionWrapperGl(const ImageLeafGl* leaf, int strategy)
			: m_leaf(leaf)
			, m_strategy(strategy)
		{
		}
		const ImageLeafGl* m_leaf;
		int m_strategy;
	};

	template <typename Op, typename A>
	class ReductionWrapperTpl;

	/// The CPU maximum over a typed leaf, one OpenMP region per channel (or, with positions, one
	/// sequential pass). Counts and indices are 64-bit.
	template <typename T>
	Eigen::VectorXd maxOnCpu(const Array<TypedImage<T>, T, false>& leaf, std::vector<Eigen::Vector4i>* argmax);

	template <typename A>
	class ReductionWrapperTpl<ImgOps::max, A> : public ReductionWrapperBase, public ReductionWrapperGl
	{
	public:
		ReductionWrapperTpl(const Selection& selection, const A& operand, const ImgOps::max& op = ImgOps::max())
			: ReductionWrapperBase(selection)
			, ReductionWrapperGl(nullptr, DeviceStrategy::Cpu)
			, m_operand(operand)
			, m_op(op)
			, m_frames(selection)
		{
			m_leaf = &m_operand;
			m_strategy = m_operand.deviceStrategy();
		}
		ReductionWrapperTpl(const ReductionWrapperTpl& other)
			: ReductionWrapperTpl(other.m_frames, other.m_operand, other.m_op)
		{
		}

		const GlExprInterface& operand() const override { return m_operand; }
		GlExprInterface& operand() override { return m_operand; }
		const ImgOps::BinaryImgOpGl& op() const override { return m_op; }
		Eigen::VectorXd eval(std::vector<Eigen::Vector4i>* argmax) const override
		{
			if constexpr (std::is_same_v<A, Array<SharedImage, void, false>>)
				return evalImplSharedImage(argmax);
			else
				return evalImplTypedImage(argmax);
		}

		Eigen::VectorXd evalImplSharedImage(std::vector<Eigen::Vector4i>* argmax) const;
		Eigen::VectorXd evalImplTypedImage(std::vector<Eigen::Vector4i>* argmax) const
		{
			if constexpr (std::is_same_v<A, Array<SharedImage, void, false>>)
				return Eigen::VectorXd();
			else
				return maxOnCpu(m_operand, argmax);
		}

	private:
		A m_operand;
		ImgOps::max m_op;
		Selection m_frames;
	};

	template <>
	Eigen::VectorXd ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>::evalImplSharedImage(std::vector<Eigen::Vector4i>* argmax) const;

	extern template class ReductionWrapperTpl<ImgOps::max, Array<SharedImage, void, false>>;
}

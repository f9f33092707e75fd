// ExprBases.h - the CPU interfaces of expression nodes by kind, and the CRTP base that gives
// every node select().
#pragma once

#include "sdk/gl/expr/ExprInterface.h"
#include "sdk/gl/expr/GlExprInterface.h"

#include <cstddef>
#include <vector>

namespace Tervanix::ImageMath
{
	template <typename C, typename L, typename R>
	class SelectTplFwd;

	namespace internal
	{
		class ArrayBase : public ExprInterface
		{
		};

		/// A view of chosen channels: entry i of the list names the operand channel that output
		/// channel i reads.
		class ChannelSwizzleViewBase : public ExprInterface
		{
		public:
			virtual GlExprInterface& operand() = 0;
			virtual const GlExprInterface& operand() const = 0;
			const std::vector<std::size_t>& channels() const { return m_channels; }
			/// The operand's descriptor with the channel count of the list.
			ImageDescriptor imgDesc() const override
			{
				ImageDescriptor d = operand().exprInterface().imgDesc();
				d.channels = static_cast<int>(m_channels.size());
				return d;
			}

		protected:
			explicit ChannelSwizzleViewBase(std::vector<std::size_t> channels)
				: m_channels(std::move(channels))
			{
			}
			std::vector<std::size_t> m_channels;
		};

		class BinaryOpBase : public ExprInterface
		{
		public:
			virtual GlExprInterface& lhs() = 0;
			virtual const GlExprInterface& lhs() const = 0;
			virtual GlExprInterface& rhs() = 0;
			virtual const GlExprInterface& rhs() const = 0;
			virtual const ImgOps::BinaryImgOpGl& op() const = 0;
			/// Both operands merged, with the node's result pixel type.
			ImageDescriptor imgDesc() const override
			{
				ImageDescriptor d = combineImageDescriptors({lhs().exprInterface().imgDesc(), rhs().exprInterface().imgDesc()}, false, std::nullopt);
				d.pixelType = m_pixelType;
				return d;
			}

		protected:
			int m_pixelType = 0;
		};

		class SelectBase : public ExprInterface
		{
		public:
			virtual GlExprInterface& lhs() = 0;
			virtual const GlExprInterface& lhs() const = 0;
			virtual GlExprInterface& rhs() = 0;
			virtual const GlExprInterface& rhs() const = 0;
			virtual GlExprInterface& condition() = 0;
			virtual const GlExprInterface& condition() const = 0;
		};

		class UnaryWrapperBase : public ExprInterface
		{
		public:
			virtual const GlExprInterface& operand() const = 0;
			virtual GlExprInterface& operand() = 0;
		};
	}
}

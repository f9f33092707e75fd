// GlExprInterface.h - the GPU face of an image expression node: its GLSL text, the names it is
// tagged with, its uniform and variable declarations and uniform values; the tagging keys and
// helpers of the host's expression runtime.
#pragma once

#include "sdk/gl/expr/ExprInterface.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	namespace GL
	{
		class Program;
	}

	namespace ImageMath
	{
		namespace internal
		{
			/// A tagging key: an address and an optional type; equal when both addresses are equal
			/// and the types are both absent or equal.
			struct TaggingIndex
			{
				const void* address = nullptr;
				std::optional<std::type_index> type;

				bool operator==(const TaggingIndex& other) const { return address == other.address && type == other.type; }
			};
		}
	}
}

template <>
struct std::hash<Tervanix::ImageMath::internal::TaggingIndex>
{
	std::size_t operator()(const Tervanix::ImageMath::internal::TaggingIndex& key) const noexcept
	{
		const std::size_t a = std::hash<const void*>()(key.address);
		return key.type ? a ^ (key.type->hash_code() * 0x9E3779B97F4A7C15ull) : a;
	}
};

namespace Tervanix::ImageMath
{
	namespace internal
	{
		class ImageLeafGl;

		/// One tagging pass: the key of a claimed name to the address of the claiming node's name.
		using Tags = std::unordered_map<TaggingIndex, const void*>;
		/// One tagging pass: the next free number per counter key.
		using Counters = std::unordered_map<std::type_index, int>;

		class GlExprInterface
		{
		public:
			virtual ~GlExprInterface() = default;
			/// The node's GLSL expression; with tagFirst a tagging pass with the empty prefix runs first.
			virtual std::string evalString(bool tagFirst) const = 0;
			/// Gives the node (and its subtree) its GLSL names.
			virtual void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const = 0;
			/// Appends uniform declarations.
			virtual void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const = 0;
			/// Appends variable and function declarations.
			virtual void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const = 0;
			/// Sets the uniforms this node owns; true when it set any.
			virtual bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const = 0;
			virtual std::vector<GlExprInterface*> children() = 0;
			virtual std::vector<const GlExprInterface*> children() const = 0;
			virtual bool setMagFilter(unsigned filter) = 0;
			virtual bool setWrap(unsigned wrap) = 0;
			/// The same node's CPU face.
			virtual const ExprInterface& exprInterface() const = 0;
			/// Image leaves answer with themselves; the runtime binds their images.
			virtual const ImageLeafGl* imageLeaf() const { return nullptr; }
		};

		/// One tagging pass over the node and its subtree with fresh tags and counters.
		void tagAndAssignNamesHelper(const GlExprInterface& node, const std::string& prefix);

		/// The descriptor of a node over the given operands: extent, spacing, shift and scale of the
		/// first operand that is an image (not 1 x 1 x 1), else of the first; the largest channel
		/// count; the given pixel type, else that of the operand the extent came from. The flag is
		/// kept for the host's signature and changes nothing.
		ImageDescriptor combineImageDescriptors(const std::vector<ImageDescriptor>& descriptors, bool flag, std::optional<int> pixelType);

		/// The image leaves of a tree whose element type is decided at run time, in tree order.
		std::vector<const ImageLeafGl*> getVoidArrays(const GlExprInterface& node);

		/// True when a tag prefix cannot occur inside a stem, a type text or digits of a generated
		/// name, so replacing it in a name touches the prefix alone: it holds exactly one '_', at its end.
		bool isSafeTagPrefix(const std::string& prefix);
	}

	namespace ImgOps
	{
		class BinaryImgOpGl
		{
		public:
			virtual ~BinaryImgOpGl() = default;
			virtual std::string evalString(const std::string& a, const std::string& b) const = 0;
		};
	}
}

// Array.h - image leaves: over a SharedImage (element type decided at run time, or fixed), over
// the images of a SharedImageSet, and over a CPU TypedImage<T> (the leaves the CPU evaluation
// runs on). Assigning an expression to a leaf evaluates it into the leaf's image.
#pragma once

#include "imagemath/CpuSupport.h"
#include "imagemath/ExprBase.h"
#include "imagemath/ExprBases.h"
#include "sdk/gl/expr/ArrayGl.h"
#include "sdk/lib/SharedImage.h"
#include "sdk/lib/SharedImageSet.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

#include <omp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

namespace Tervanix::ImageMath
{
	template <typename I, typename T = void, bool B = false>
	class Array;

	namespace internal
	{
		/// Auto for images of at most 4 channels whose type has a texture format with exact
		/// shader arithmetic; Cpu otherwise (more channels, double, 32-bit integers).
		inline int strategyOf(const ImageDescriptor& d)
		{
			if (d.channels > 4 || d.pixelType == ImageDescriptor::Double || d.pixelType == ImageDescriptor::Int || d.pixelType == ImageDescriptor::UnsignedInt)
				return DeviceStrategy::Cpu;
			return DeviceStrategy::Auto;
		}

		template <typename T>
		constexpr int fixedTypeOf()
		{
			if constexpr (std::is_void_v<T>)
				return 0;
			else
				return PixelTypeOf<T>::value;
		}

		/// What every image leaf holds besides its image.
		struct LeafSettings
		{
			bool ignoreShiftAndScale = false;
			MagFilter magFilter = Nearest;
			Wrap wrap = ClampToEdge;
			Eigen::Vector4f border = Eigen::Vector4f::Zero();
		};

		/// Runs the CPU evaluation of a CPU expression into a CPU leaf; defined in Evaluate.h.
		template <typename T, typename E>
		void evaluateOnCpu(Array<TypedImage<T>, T, false>& target, const E& expr);

		/// The SharedImage assignment of the leaf types over SharedImage; defined in Evaluate.h.
		template <typename Leaf, typename E>
		void assignToSharedImage(Leaf& target, const E& expr);
	}

	/// A leaf over a CPU image of element type T: read by the CPU evaluation only.
	template <typename T>
	class Array<TypedImage<T>, T, false> : public ExprBaseTpl<Array<TypedImage<T>, T, false>>, public internal::ArrayBase, public internal::ArrayGl<Array<TypedImage<T>, T, false>>
	{
	public:
		/// image may be null (a CPU image of another type); the CPU evaluation refuses such a leaf.
		Array(TypedImage<T>* image, bool ignoreShiftAndScale, MagFilter magFilter, Wrap wrap, const Eigen::Vector4f& border)
			: m_image(image)
			, m_data(image ? image->pointer() : nullptr)
			, m_settings{ignoreShiftAndScale, magFilter, wrap, border}
			, m_mapping(image ? internal::ValueMapping(image->descriptor(), ignoreShiftAndScale) : internal::ValueMapping())
			, m_channels(image ? image->channels() : 0)
		{
		}
		Array(const Array& other)
			: Array(other.m_image, other.m_settings.ignoreShiftAndScale, other.m_settings.magFilter, other.m_settings.wrap, other.m_settings.border)
		{
		}

		/// Evaluates the CPU expression into this image.
		template <typename E>
		Array& operator=(const E& expr)
		{
			internal::evaluateOnCpu(*this, expr);
			return *this;
		}
		Array& operator=(const Array& source)
		{
			internal::evaluateOnCpu(*this, source);
			return *this;
		}

		TypedImage<T>* image() const { return m_image; }
		T* data() const { return m_data; }
		bool ignoreShiftAndScale() const { return m_settings.ignoreShiftAndScale; }
		MagFilter magFilter() const { return m_settings.magFilter; }
		Wrap wrap() const { return m_settings.wrap; }
		const Eigen::Vector4f& border() const { return m_settings.border; }
		const internal::ValueMapping& mapping() const { return m_mapping; }

		ImageDescriptor imgDesc() const override { return m_image ? m_image->descriptor() : ImageDescriptor(); }
		int numImgs() const override { return 1; }
		int deviceStrategy() const override { return DeviceStrategy::Cpu; }

		// GPU face: CPU images are never bound.
		SharedImage* sharedImageForGl() const { return nullptr; }
		int fixedPixelTypeOfLeaf() const { return PixelTypeOf<T>::value; }
		void setMagFilterField(MagFilter f) { m_settings.magFilter = f; }
		void setWrapField(Wrap w) { m_settings.wrap = w; }

		// CPU evaluation: the element of the pixel's channel c, as a value.
		template <typename E>
		Array toCpu() const
		{
			return *this;
		}
		double cpuAt(std::int64_t pixel, int c, int) const { return m_mapping.toValue(static_cast<double>(m_data[pixel * m_channels + c])); }
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const
		{
			if (!m_image)
			{
				why = "an image leaf has no CPU memory of element type " + internal::pixelTypeText(PixelTypeOf<T>::value) + " (its image has none, or holds another element type)";
				return false;
			}
			if (m_image->dimensions() != dims || m_channels < channels)
			{
				why = "an image of " + std::to_string(m_image->width()) + " x " + std::to_string(m_image->height()) + " x " + std::to_string(m_image->slices()) + " x " +
					std::to_string(m_channels) + " cannot serve a target of " + std::to_string(dims.x()) + " x " + std::to_string(dims.y()) + " x " + std::to_string(dims.z()) +
					" x " + std::to_string(channels);
				return false;
			}
			return true;
		}
		int cpuMaxThreads() const { return 1 << 30; }

		/// Pointwise: the value at (pixel, c) depends on this image's element (pixel, c) alone.
		static constexpr bool kPointwise = true;
		/// True when every image leaf reads the same image of element type S (noted in source).
		template <typename S>
		bool singleSource(const TypedImage<S>*& source) const
		{
			if constexpr (!std::is_same_v<S, T>)
				return false;
			else
			{
				if (!source)
					source = m_image;
				return source == m_image;
			}
		}
		/// The same leaf over another image where it read `from`.
		template <typename S>
		Array rebound(const TypedImage<S>* from, TypedImage<S>* to) const
		{
			if constexpr (std::is_same_v<S, T>)
				if (m_image == from)
					return Array(to, m_settings.ignoreShiftAndScale, m_settings.magFilter, m_settings.wrap, m_settings.border);
			return *this;
		}

	private:
		TypedImage<T>* m_image;
		T* m_data;
		internal::LeafSettings m_settings;
		internal::ValueMapping m_mapping;
		std::int64_t m_channels;
	};

	/// A leaf over a SharedImage; T void: element type decided at run time, else fixed to T.
	template <typename T>
	class Array<SharedImage, T, false> : public ExprBaseTpl<Array<SharedImage, T, false>>, public internal::ArrayBase, public internal::ArrayGl<Array<SharedImage, T, false>>
	{
	public:
		Array(SharedImage& image, bool ignoreShiftAndScale, MagFilter magFilter, Wrap wrap, const Eigen::Vector4f& border)
			: m_image(&image)
			, m_settings{ignoreShiftAndScale, magFilter, wrap, border}
			, m_strategy(internal::strategyOf(image.descriptor()))
		{
		}
		/// A copy is a new leaf over the same image: name and strategy are worked out anew.
		Array(const Array& other)
			: Array(*other.m_image, other.m_settings.ignoreShiftAndScale, other.m_settings.magFilter, other.m_settings.wrap, other.m_settings.border)
		{
		}

		/// Evaluates the expression into the image: on the GPU when the runtime takes it, else on
		/// the CPU memory, which is then marked as the newer copy.
		template <typename E>
		Array& operator=(const E& expr)
		{
			internal::assignToSharedImage(*this, expr);
			return *this;
		}
		/// Copies the source leaf's values (the frame copy of image sets).
		Array& operator=(const Array& source)
		{
			internal::assignToSharedImage(*this, source);
			return *this;
		}

		SharedImage& image() const { return *m_image; }
		bool ignoreShiftAndScale() const { return m_settings.ignoreShiftAndScale; }
		MagFilter magFilter() const { return m_settings.magFilter; }
		Wrap wrap() const { return m_settings.wrap; }
		const Eigen::Vector4f& border() const { return m_settings.border; }
		const internal::LeafSettings& settings() const { return m_settings; }

		ImageDescriptor imgDesc() const override { return m_image->descriptor(); }
		int numImgs() const override { return 1; }
		int deviceStrategy() const override { return m_strategy; }

		SharedImage* sharedImageForGl() const { return m_image; }
		int fixedPixelTypeOfLeaf() const { return internal::fixedTypeOf<T>(); }
		void setMagFilterField(MagFilter f) { m_settings.magFilter = f; }
		void setWrapField(Wrap w) { m_settings.wrap = w; }

		/// The CPU leaf over the image's CPU memory viewed as TypedImage<E>; its image is null when
		/// there is no CPU memory or it holds another element type. The leaf does not own the memory.
		template <typename E>
		Array<TypedImage<E>, E, false> convertToMemImgExpr() const
		{
			auto typed = std::dynamic_pointer_cast<TypedImage<E>>(m_image->sharedMem());
			return Array<TypedImage<E>, E, false>(typed.get(), m_settings.ignoreShiftAndScale, m_settings.magFilter, m_settings.wrap, m_settings.border);
		}
		/// The CPU form: a run-time typed leaf takes the evaluation's element type E, a fixed leaf its own.
		template <typename E>
		auto toCpu() const
		{
			if constexpr (std::is_void_v<T>)
				return convertToMemImgExpr<E>();
			else
				return convertToMemImgExpr<T>();
		}

	private:
		SharedImage* m_image;
		internal::LeafSettings m_settings;
		int m_strategy;
	};

	/// A leaf over the images of a set: assigning one set leaf to another copies frame by frame.
	template <>
	class Array<SharedImageSet, void, false> : public ExprBaseTpl<Array<SharedImageSet, void, false>>, public internal::ArrayBase, public internal::ArrayGl<Array<SharedImageSet, void, false>>
	{
	public:
		/// The set must hold at least one image.
		Array(SharedImageSet& set, bool ignoreShiftAndScale, MagFilter magFilter, Wrap wrap, const Eigen::Vector4f& border);
		Array(const Array& other);

		/// Copies the source set into this set's selected frames (every frame when none is
		/// selected): a source of one image into every frame, a target of one image from frame 0.
		/// Frames that may go to the GPU are copied at once, the others as tasks of a thread pool;
		/// returns when all are done.
		Array& operator=(const Array& source);

		SharedImageSet& set() const { return *m_set; }
		bool ignoreShiftAndScale() const { return m_settings.ignoreShiftAndScale; }
		MagFilter magFilter() const { return m_settings.magFilter; }
		Wrap wrap() const { return m_settings.wrap; }
		const Eigen::Vector4f& border() const { return m_settings.border; }

		/// The descriptor of the set's focused image.
		ImageDescriptor imgDesc() const override;
		int numImgs() const override { return m_set->size(); }
		int deviceStrategy() const override { return m_strategy; }

		SharedImage* sharedImageForGl() const { return m_set->get(-1); }
		int fixedPixelTypeOfLeaf() const { return 0; }
		void setMagFilterField(MagFilter f) { m_settings.magFilter = f; }
		void setWrapField(Wrap w) { m_settings.wrap = w; }

	private:
		SharedImageSet* m_set;
		internal::LeafSettings m_settings;
		int m_strategy;
	};
}

// SharedImage.h - one image of the host: its CPU memory and optional GPU copy, descriptor, world
// placement and modality.
#pragma once

#include "sdk/lib/Data.h"
#include "sdk/lib/ImageDescriptorWorld.h"
#include "sdk/lib/MemImage.h"
#include "sdk/lib/TypedImage.h"

#include <Eigen/Core>

#include <functional>
#include <memory>

namespace Tervanix
{
	class GlImage;

	/// Placement follows ImageDescriptorWorld: matrixToWorld() maps image coordinates (millimetres,
	/// centred on the volume) to the world; matrix()/setMatrix() are the host's image convention,
	/// world to image.
	///
	/// The CPU memory and the GPU copy are two representations of one image; setDirtyMem() and
	/// setDirtyGl() record which one was changed last, and syncMem() brings the CPU memory up to date.
	class SharedImage
	{
	public:
		/// Reads the GPU copy back into a new CPU image; the GL library supplies it with the copy.
		using Download = std::function<std::shared_ptr<MemImage>(const GlImage&, const ImageDescriptor&)>;

		/// What the GL library does for images: it registers itself when it is loaded, so that this
		/// library needs no OpenGL. Every function may decline (null, false), for example when no
		/// context is current on the calling thread.
		struct GlBackend
		{
			/// The descriptor of a GPU image (pixel type, dimensions, channels).
			ImageDescriptor (*describe)(const GlImage&) = nullptr;
			/// Reads a GPU image back into a new CPU image of the descriptor's layout.
			std::shared_ptr<MemImage> (*download)(const GlImage&, const ImageDescriptor&) = nullptr;
			/// A new GPU image of the descriptor's layout, holding mem's values when mem is given.
			std::shared_ptr<GlImage> (*create)(const ImageDescriptor&, const MemImage* mem) = nullptr;
			/// Replaces the GPU image's values with mem's (same layout).
			bool (*upload)(GlImage&, const MemImage&) = nullptr;
		};
		static void setGlBackend(const GlBackend& backend);
		static const GlBackend& glBackend();

		/// Takes the CPU image as it is; a null image gives an image without memory or geometry.
		explicit SharedImage(std::shared_ptr<MemImage> mem);
		/// A new zero-filled image of that geometry. Pixel types without a CPU element type (half
		/// float) give an image without CPU memory. Throws std::length_error for sizes that do not fit.
		explicit SharedImage(const ImageDescriptorWorld& geometry);
		/// An image that lives on the GPU; the CPU memory is made by download when first asked for.
		SharedImage(std::shared_ptr<GlImage> gl, const ImageDescriptor& descriptor, Download download);
		/// An image that lives on the GPU, described and read back by the GL library; the CPU memory
		/// is made by download when first asked for (sharedMem(), mem(), syncMem()).
		explicit SharedImage(std::shared_ptr<GlImage> gl);
		SharedImage(const SharedImage&) = delete;
		SharedImage& operator=(const SharedImage&) = delete;
		~SharedImage();

		const ImageDescriptor& descriptor() const { return m_descriptor; }
		ImageDescriptorWorld descriptorWorld() const { return ImageDescriptorWorld(m_descriptor, m_matrixToWorld); }
		int dimension() const { return m_descriptor.dimension(); }

		const Eigen::Matrix4d& matrixToWorld() const { return m_matrixToWorld; }
		Eigen::Matrix4d matrixFromWorld() const;
		void setMatrixToWorld(const Eigen::Matrix4d& m) { m_matrixToWorld = m; }
		/// World to image coordinates.
		Eigen::Matrix4d matrix() const { return matrixFromWorld(); }
		void setMatrix(const Eigen::Matrix4d& worldToImage);
		Eigen::Matrix4d worldToPixelMatrix() const { return descriptorWorld().worldToPixelMatrix(); }
		Eigen::Matrix4d pixelToWorldMatrix() const { return descriptorWorld().pixelToWorldMatrix(); }

		/// Also changes the spacing of the CPU memory.
		void setSpacing(const Eigen::Vector3d& spacing);
		void setShiftAndScale(double shift, double scale);

		Data::Modality modality() const { return m_modality; }
		void setModality(Data::Modality modality) { m_modality = modality; }

		/// The CPU memory, first brought up to date from the GPU copy when that was changed later;
		/// null when the image has none.
		MemImage* mem() const;
		std::shared_ptr<MemImage> sharedMem() const;
		/// The CPU memory as TypedImage<T>; null when it is absent or of another element type.
		template <typename T>
		TypedImage<T>* typedMem() const
		{
			return dynamic_cast<TypedImage<T>*>(mem());
		}
		bool hasMem() const { return m_mem != nullptr; }
		/// Replaces the CPU memory (and takes over its descriptor); the GPU copy is then out of date.
		void setMem(std::shared_ptr<MemImage> mem);

		bool hasGl() const { return m_gl != nullptr; }
		GlImage* gl() const { return m_gl.get(); }
		std::shared_ptr<GlImage> sharedGl() const { return m_gl; }
		/// Attaches a GPU copy that is as current as the CPU memory.
		void setGl(std::shared_ptr<GlImage> gl, Download download);

		/// The CPU memory was changed: the GPU copy is out of date.
		void setDirtyMem();
		/// The GPU copy was changed: the CPU memory is out of date.
		void setDirtyGl();
		bool isMemCurrent() const { return m_memCurrent; }
		bool isGlCurrent() const { return m_glCurrent; }
		/// Brings the CPU memory up to date when the GPU copy was changed later and can be read back
		/// (a GPU download needs a current context on the calling thread).
		void syncMem() const;
		/// Makes the GPU copy current: creates it when there is none (with the CPU values when
		/// keepValues is set, else uninitialised, for an image about to be overwritten) or uploads
		/// the CPU memory when that was changed later. False when the GL library declines (no
		/// context, a layout without texture format).
		bool syncGl(bool keepValues = true);

		/// A deep copy of the CPU memory with descriptor, matrix and modality; the GPU copy is not
		/// carried over (it is made again on demand).
		std::unique_ptr<SharedImage> clone() const;

	private:
		ImageDescriptor m_descriptor;
		Eigen::Matrix4d m_matrixToWorld = Eigen::Matrix4d::Identity();
		Data::Modality m_modality = Data::NA;
		// Bringing the memory up to date changes no visible state of the image, so const access may do it.
		mutable std::shared_ptr<MemImage> m_mem;
		std::shared_ptr<GlImage> m_gl;
		Download m_download;
		mutable bool m_memCurrent = true;
		bool m_glCurrent = true;
	};
}

// SharedImage.cpp - one host image and the bookkeeping of its two representations.
#include "sdk/lib/SharedImage.h"

#include <Eigen/LU>

namespace Tervanix
{
	namespace
	{
		// Constructed on first use, whichever library calls first; every function pointer stays
		// null until setGlBackend() is called.
		SharedImage::GlBackend& backendStore()
		{
			static SharedImage::GlBackend backend;
			return backend;
		}
	}

	void SharedImage::setGlBackend(const GlBackend& backend)
	{
		backendStore() = backend;
	}

	const SharedImage::GlBackend& SharedImage::glBackend()
	{
		return backendStore();
	}

	// Without a backend describe function the descriptor stays default. A null gl gives an image
	// with neither representation, whose memory counts as current.
	SharedImage::SharedImage(std::shared_ptr<GlImage> gl)
		: m_gl(std::move(gl))
		, m_memCurrent(false)
	{
		const GlBackend& backend = glBackend();
		if (m_gl && backend.describe)
			m_descriptor = backend.describe(*m_gl);
		if (!m_gl)
			m_memCurrent = true;
	}

	SharedImage::SharedImage(std::shared_ptr<MemImage> mem)
		: m_mem(std::move(mem))
	{
		if (m_mem)
			m_descriptor = m_mem->descriptor();
	}

	SharedImage::SharedImage(const ImageDescriptorWorld& geometry)
		: m_descriptor(geometry.descriptor())
		, m_matrixToWorld(geometry.matrixToWorld())
		, m_mem(MemImage::create(geometry.descriptor()))
	{
	}

	// The download passed here takes precedence over the backend's in syncMem().
	SharedImage::SharedImage(std::shared_ptr<GlImage> gl, const ImageDescriptor& descriptor, Download download)
		: m_descriptor(descriptor)
		, m_gl(std::move(gl))
		, m_download(std::move(download))
		, m_memCurrent(false)
	{
	}

	SharedImage::~SharedImage() = default;

	Eigen::Matrix4d SharedImage::matrixFromWorld() const
	{
		return m_matrixToWorld.inverse();
	}

	// Only the image-to-world matrix is stored, so setMatrix() and matrix() each invert.
	void SharedImage::setMatrix(const Eigen::Matrix4d& worldToImage)
	{
		m_matrixToWorld = worldToImage.inverse();
	}

	// The descriptor and the CPU memory are kept in step, so a later syncMem() reapplies the same
	// spacing.
	void SharedImage::setSpacing(const Eigen::Vector3d& spacing)
	{
		m_descriptor.spacing = spacing;
		if (m_mem)
			m_mem->setSpacing(spacing);
	}

	void SharedImage::setShiftAndScale(double shift, double scale)
	{
		m_descriptor.shift = shift;
		m_descriptor.scale = scale;
		if (m_mem)
			m_mem->setShiftAndScale(shift, scale);
	}

	MemImage* SharedImage::mem() const
	{
		syncMem();
		return m_mem.get();
	}

	std::shared_ptr<MemImage> SharedImage::sharedMem() const
	{
		syncMem();
		return m_mem;
	}

	// Even a null mem marks the CPU side current, so syncMem() will not download over it; with
	// null, the descriptor keeps its old value.
	void SharedImage::setMem(std::shared_ptr<MemImage> mem)
	{
		m_mem = std::move(mem);
		if (m_mem)
			m_descriptor = m_mem->descriptor();
		m_memCurrent = true;
		m_glCurrent = false;
	}

	// Attaching does not mark the CPU memory stale; call setDirtyGl() after writing to the GPU
	// copy.
	void SharedImage::setGl(std::shared_ptr<GlImage> gl, Download download)
	{
		m_gl = std::move(gl);
		m_download = std::move(download);
		m_glCurrent = m_gl != nullptr;
	}

	void SharedImage::setDirtyMem()
	{
		m_memCurrent = true;
		m_glCurrent = false;
	}

	// Without a GPU copy there is nothing newer to read back, so the CPU memory stays current.
	void SharedImage::setDirtyGl()
	{
		if (!m_gl)
			return;
		m_glCurrent = true;
		m_memCurrent = false;
	}

	// A failed or missing download leaves m_memCurrent false, so the next call tries again.
	// Spacing, shift and scale are reapplied from the descriptor so the fresh image matches what
	// setSpacing() and setShiftAndScale() stored.
	void SharedImage::syncMem() const
	{
		if (m_memCurrent || !m_gl)
			return;
		std::shared_ptr<MemImage> fresh;
		if (m_download)
			fresh = m_download(*m_gl, m_descriptor);
		else if (glBackend().download)
			fresh = glBackend().download(*m_gl, m_descriptor);
		if (fresh)
		{
			fresh->setSpacing(m_descriptor.spacing);
			fresh->setShiftAndScale(m_descriptor.shift, m_descriptor.scale);
			m_mem = std::move(fresh);
			m_memCurrent = true;
		}
	}

	bool SharedImage::syncGl(bool keepValues)
	{
		const GlBackend& backend = glBackend();
		// m_glCurrent starts true, so this early return also needs a GPU copy to exist.
		if (m_gl && m_glCurrent)
			return true;
		if (!m_gl)
		{
			if (!backend.create)
				return false;
			// Without current CPU memory there is nothing to carry over.
			const MemImage* source = keepValues && m_memCurrent ? m_mem.get() : nullptr;
			std::shared_ptr<GlImage> gl = backend.create(m_descriptor, source);
			if (!gl)
				return false;
			m_gl = std::move(gl);
			// A copy created here is read back through the backend, not through a download
			// attached earlier.
			m_download = {};
			m_glCurrent = true;
			// With no CPU memory the GPU copy alone holds the values, so a later mem() downloads
			// them.
			if (!m_mem)
				m_memCurrent = false;
			return true;
		}
		// The GPU copy exists but the CPU memory was changed later.
		if (!m_mem || !backend.upload || !backend.upload(*m_gl, *m_mem))
			return false;
		m_glCurrent = true;
		return true;
	}

	// mem() runs first, so the copy gets the newest values even when only the GPU copy was
	// current. The new image's memory is current, and it has no GPU copy.
	std::unique_ptr<SharedImage> SharedImage::clone() const
	{
		const MemImage* source = mem();
		auto copy = std::make_unique<SharedImage>(source ? std::shared_ptr<MemImage>(source->cloneImage()) : nullptr);
		copy->m_descriptor = m_descriptor;
		copy->m_matrixToWorld = m_matrixToWorld;
		copy->m_modality = m_modality;
		return copy;
	}
}

// SharedImage.cpp - one host image and the bookkeeping of its two representations.
#include "sdk/lib/SharedImage.h"

#include <Eigen/LU>

namespace Tervanix
{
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

	void SharedImage::setMatrix(const Eigen::Matrix4d& worldToImage)
	{
		m_matrixToWorld = worldToImage.inverse();
	}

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

	void SharedImage::setMem(std::shared_ptr<MemImage> mem)
	{
		m_mem = std::move(mem);
		if (m_mem)
			m_descriptor = m_mem->descriptor();
		m_memCurrent = true;
		m_glCurrent = false;
	}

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

	void SharedImage::setDirtyGl()
	{
		if (!m_gl)
			return;
		m_glCurrent = true;
		m_memCurrent = false;
	}

	void SharedImage::syncMem() const
	{
		if (m_memCurrent || !m_gl || !m_download)
			return;
		if (std::shared_ptr<MemImage> fresh = m_download(*m_gl, m_descriptor))
		{
			fresh->setSpacing(m_descriptor.spacing);
			fresh->setShiftAndScale(m_descriptor.shift, m_descriptor.scale);
			m_mem = std::move(fresh);
			m_memCurrent = true;
		}
	}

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

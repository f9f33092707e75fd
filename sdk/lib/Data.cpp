// Data.cpp - the host data object.
#include "sdk/lib/Data.h"

namespace Tervanix
{
	Data::Data(const std::string& name)
		: m_name(name)
		, m_components(this)
	{
	}

	Data::Data(const Data& other)
		: m_name(other.m_name)
		, m_matrixToWorld(other.m_matrixToWorld)
		, m_components(other.m_components, this)
	{
	}

	Data::~Data()
	{
		// Emitted from the base destructor, so derived parts are already gone; receivers should
		// use the pointer only as an identity.
		signalDeleted.emitSignal(this);
	}

	void Data::setName(const std::string& name)
	{
		// An unchanged name emits nothing, so repeated calls with the same value notify listeners
		// once.
		if (name == m_name)
			return;
		m_name = name;
		signalNameChanged.emitSignal(this);
	}

	void Data::setMatrixToWorld(const Eigen::Matrix4d& m)
	{
		// Matrices are compared element by element exactly; the signal fires after storing, so
		// receivers read the new matrix.
		if (m == m_matrixToWorld)
			return;
		m_matrixToWorld = m;
		signalMatrixChanged.emitSignal(this);
	}
}

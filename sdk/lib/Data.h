// Data.h - the base of every object in the host's data model: name, placement in world space,
// kind, modality, components and change signals.
#pragma once

#include "sdk/core/Signal.h"
#include "sdk/lib/AlignedBox.h"
#include "sdk/lib/DataComponentList.h"

#include <Eigen/Core>
#include <Eigen/LU>

#include <string>

namespace Tervanix
{
	class Data
	{
	public:
		/// What a data object is, as far as the host's filters ask; 0 places no condition.
		enum Kind : int
		{
			UNKNOWN = 0,
			IMAGE = 1,	  ///< 2-D images
			VOLUME = 2,	  ///< 3-D images
			POINTSET = 3,
			SURFACE = 4,
		};

		/// What an image shows; 8 marks label maps.
		enum Modality : int
		{
			NA = 0,
			XRAY = 1,
			MRI = 2,
			CT = 3,
			ULTRASOUND = 4,
			PET = 5,
			SPECT = 6,
			OCT = 7,
			LABEL = 8,
			DISTANCE = 9,
		};

		explicit Data(const std::string& name = {});
		/// Copies name, matrix and the components' clones; connections are not copied.
		Data(const Data& other);
		Data& operator=(const Data&) = delete;
		virtual ~Data();

		const std::string& name() const { return m_name; }
		void setName(const std::string& name);

		virtual Kind kind() const { return UNKNOWN; }
		virtual Modality modality() const { return NA; }
		/// 0: the matrix maps world to data coordinates; 1: data to world.
		virtual int matrixConvention() const { return 0; }

		virtual Eigen::Matrix4d matrixToWorld() const { return m_matrixToWorld; }
		virtual Eigen::Matrix4d matrixFromWorld() const { return m_matrixToWorld.inverse(); }
		virtual void setMatrixToWorld(const Eigen::Matrix4d& m);
		virtual void setMatrixFromWorld(const Eigen::Matrix4d& m) { setMatrixToWorld(m.inverse()); }
		/// The matrix in the data's own convention.
		virtual Eigen::Matrix4d matrix() const { return matrixConvention() == 1 ? matrixToWorld() : matrixFromWorld(); }
		virtual void setMatrix(const Eigen::Matrix4d& m)
		{
			if (matrixConvention() == 1)
				setMatrixToWorld(m);
			else
				setMatrixFromWorld(m);
		}
		virtual bool isAnnotationType() const { return false; }
		virtual Geometry::AlignedBox bounds() const { return {}; }
		virtual std::string describe() const { return {}; }

		DataComponentList& components() { return m_components; }
		const DataComponentList& components() const { return m_components; }

		/// Emitted after the matrix changed.
		SignalImpl<false, const Data*> signalMatrixChanged;
		/// Emitted after the name changed.
		SignalImpl<false, const Data*> signalNameChanged;
		/// Emitted when the data object is about to be destroyed.
		SignalImpl<false, const Data*> signalDeleted;
		/// Emitted by whoever changed the content, for views and controllers to follow.
		SignalImpl<false, const Data*> signalDataChanged;

	private:
		std::string m_name;
		Eigen::Matrix4d m_matrixToWorld = Eigen::Matrix4d::Identity();
		DataComponentList m_components;
	};
}

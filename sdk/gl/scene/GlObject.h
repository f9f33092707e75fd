// GlObject.h - something a GL view draws: placed by a matrix, shown or hidden, with bounds.
#pragma once

#include "sdk/core/Configurable.h"
#include "sdk/lib/AlignedBox.h"
#include "sdk/lib/Plane.h"

#include <Eigen/Core>

#include <optional>
#include <string>

namespace Tervanix
{
	class GlView;
	class Properties;

	class GlObject : public Configurable
	{
	public:
		GlObject();
		~GlObject() override;

		/// Writes and reads the visibility flags and the matrix.
		void configure(const Properties* properties) override;
		void configuration(Properties* properties) const override;

		/// Draws the object in the view; the view's GL context is current.
		virtual void draw(const GlView& view) = 0;
		/// World-space bounds; an empty box when there is nothing to show.
		virtual Geometry::AlignedBox bounds() const;
		/// Bounds that hold for any rotation: the box around the sphere around bounds().
		virtual Geometry::AlignedBox boundsSpherical() const;
		/// Object to world matrix.
		virtual void setMatrix(const Eigen::Matrix4d& matrix);
		virtual Eigen::Matrix4d matrix() const;
		virtual void setVisible(bool visible);
		virtual bool visible() const;
		/// Drawn also in views that would otherwise leave the object out.
		virtual void setAlwaysVisible(bool alwaysVisible);
		virtual bool alwaysVisible() const;
		virtual std::string typeName() const = 0;
		/// No clip plane by default; setting one is ignored.
		virtual std::optional<Geometry::Plane> clipPlane() const { return std::nullopt; }
		/// True when the object takes the plane (or its removal).
		virtual bool setClipPlane(std::optional<Geometry::Plane>) { return false; }

	private:
		Eigen::Matrix4d m_matrix = Eigen::Matrix4d::Identity();
		bool m_visible = true;
		bool m_alwaysVisible = false;
	};
}

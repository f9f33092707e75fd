// ImageLeafGl.h - the GPU face of an image leaf: a sampler per image, and a read function that
// gives the leaf's values (stored values through shift and scale) as dvec4.
#pragma once

#include "sdk/gl/expr/GlExprInterface.h"

#include <Eigen/Core>

#include <string>

namespace Tervanix
{
	class SharedImage;
}

namespace Tervanix::ImageMath::internal
{
	class ImageLeafGl : public GlExprInterface
	{
	public:
		/// The image the GPU reads; null for leaves over CPU images only.
		virtual SharedImage* glImageSource() const = 0;
		virtual bool ignoresShiftAndScale() const = 0;
		/// The element type code the leaf is fixed to; 0 when it is decided at run time.
		virtual int fixedPixelType() const = 0;
		virtual unsigned magFilterValue() const = 0;
		virtual unsigned wrapValue() const = 0;

		/// The GLSL name, "uninitialized" until tagged.
		const std::string& name() const { return m_name; }
		/// The texture unit of the last tagging pass; -1 until tagged.
		int unit() const { return m_unit; }
		bool ownsSampler() const { return m_owner; }

		/// name + "_read(p)": the leaf's values at the invocation's voxel p.
		std::string evalString(bool tagFirst) const override;
		/// Leaves over the same image share one name, sampler and texture unit.
		void tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const override;
		void getUniformDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override;
		void getVariableDefinitionList(std::string& out, const std::vector<int>& ints, const std::string& text) const override;
		/// Binds the image's GPU copy to the leaf's unit; the runtime has made it current.
		bool setArguments(GL::Program& program, const std::vector<int>& ints, const std::string& prefix) const override;
		std::vector<GlExprInterface*> children() override { return {}; }
		std::vector<const GlExprInterface*> children() const override { return {}; }
		const ImageLeafGl* imageLeaf() const override { return this; }

	protected:
		ImageLeafGl() = default;
		ImageLeafGl(const ImageLeafGl&) {}
		ImageLeafGl& operator=(const ImageLeafGl&) { return *this; }

	private:
		std::string uniformName(const std::string& prefix) const;

		mutable std::string m_name = "uninitialized";
		mutable std::string m_tagPrefix;
		mutable int m_unit = -1;
		mutable bool m_owner = false;
	};
}

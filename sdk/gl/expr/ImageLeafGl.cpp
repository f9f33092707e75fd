// ImageLeafGl.cpp - GLSL of image leaves.
#include "sdk/gl/expr/ImageLeafGl.h"

#include "sdk/core/String.h"
#include "sdk/gl/wrap/GlImage.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/Program.h"
#include "sdk/lib/SharedImage.h"

#include <fmt/format.h>

#include <typeinfo>

namespace Tervanix::ImageMath::internal
{
	namespace
	{
		// Gives null when the leaf has no GPU image source or the image has no GPU copy. Callers
		// then fall back to a 3-D sampler and no normalisation.
		const GL::Texture* textureOf(const ImageLeafGl& leaf)
		{
			SharedImage* image = leaf.glImageSource();
			return image && image->hasGl() ? &image->gl()->texture() : nullptr;
		}

		/// A GLSL double literal that reads back as the same double.
		std::string literal(double v)
		{
			return fmt::format("{:.17e}LF", v);
		}
	}

	// Calls the function that getVariableDefinitionList emits, e.g. "image0_read(p)".
	std::string ImageLeafGl::evalString(bool tagFirst) const
	{
		if (tagFirst)
			tagAndAssignNamesHelper(*this, "");
		return m_name + "_read(p)";
	}

	// Leaves are keyed by image address so that leaves over one image share a name; a leaf without
	// an image is keyed by itself. With prefix "e0_": the first image gets "e0_image0" on unit 0
	// and a second image "e0_image1" on unit 1. A later leaf over the first image copies
	// "e0_image0" and becomes a non-owner.
	void ImageLeafGl::tagAndAssignNames(Tags& tags, Counters& counters, const std::string& prefix) const
	{
		m_tagPrefix = prefix;
		const void* image = glImageSource();
		const TaggingIndex key{image ? image : static_cast<const void*>(this), std::type_index(typeid(ImageLeafGl))};
		if (const auto it = tags.find(key); it != tags.end())
		{
			const auto* owner = static_cast<const ImageLeafGl*>(it->second);
			m_name = owner->m_name;
			m_unit = owner->m_unit;
			m_owner = false;
			return;
		}
		// The number names the sampler and is its texture unit.
		int& next = counters[std::type_index(typeid(ImageLeafGl))];
		m_unit = next++;
		m_owner = true;
		m_name = prefix + "image" + std::to_string(m_unit);
		tags.emplace(key, static_cast<const void*>(this));
	}

	void ImageLeafGl::getUniformDefinitionList(std::string& out, const std::vector<int>&, const std::string&) const
	{
		// Only the owner declares the sampler, so a shared name is declared once. Its kind and 2-D
		// or 3-D form must match the texture that setArguments binds.
		if (!m_owner)
			return;
		const GL::Texture* texture = textureOf(*this);
		std::string kind = "sampler";
		if (texture && texture->format().isInteger)
			kind = texture->format().isSigned ? "isampler" : "usampler";
		const bool flat = texture && texture->target() == GL_TEXTURE_2D;
		out += "uniform " + kind + (flat ? "2D " : "3D ") + m_name + ";\n";
	}

	void ImageLeafGl::getVariableDefinitionList(std::string& out, const std::vector<int>&, const std::string&) const
	{
		if (!m_owner)
			return;
		const GL::Texture* texture = textureOf(*this);
		const bool flat = texture && texture->target() == GL_TEXTURE_2D;
		// Normalised formats hand the shader stored / max; multiplying back gives the stored value.
		double norm = 1.0;
		if (texture && texture->format().isNormalized)
		{
			const unsigned type = texture->format().pixelType;
			norm = type == GL_UNSIGNED_BYTE ? 255.0 : type == GL_BYTE ? 127.0 : type == GL_UNSIGNED_SHORT ? 65535.0 : 32767.0;
		}
		std::string body = fmt::format("dvec4 s = dvec4(texelFetch({}, {}, 0)) * {};", m_name, flat ? "p.xy" : "p", literal(norm));
		SharedImage* image = glImageSource();
		if (!ignoresShiftAndScale() && image)
		{
			const ImageDescriptor& d = image->descriptor();
			// Example: stored 200 with scale 2 and shift 10 reads as 200 / 2 - 10 = 90.
			body += fmt::format(" return s / {} - {};", literal(d.scale), literal(d.shift));
		}
		else
			body += " return s;";
		out += "dvec4 " + m_name + "_read(ivec3 p) { " + body + " }\n";
	}

	std::string ImageLeafGl::uniformName(const std::string& prefix) const
	{
		// Example: name "e0_image1" with tag prefix "e0_" and prefix "e1_" gives "e1_image1". An
		// untagged prefix is prepended instead, and isSafeTagPrefix keeps the swap to the prefix
		// alone.
		return m_tagPrefix.empty() ? prefix + m_name : String::replaceAllCopy(m_name, m_tagPrefix, prefix);
	}

	bool ImageLeafGl::setArguments(GL::Program& program, const std::vector<int>&, const std::string& prefix) const
	{
		const GL::Texture* texture = textureOf(*this);
		// Non-owners and leaves without a GPU copy bind nothing. The unit comes from the last
		// tagging pass, which must be the one the declarations came from.
		if (!m_owner || !texture)
			return false;
		return program.bindTexture(uniformName(prefix).c_str(), *texture, m_unit);
	}
}

// MeshDisplayHandler.h - the host's display of surface meshes: one GlMesh per mesh, in the 3-D
// views (slice views would need the mesh cut at the slice, which this host does not do).
#pragma once

#include "sdk/lib/DataDisplayHandler.h"

#include <map>
#include <memory>
#include <set>

namespace Tervanix
{
	class GlMesh;

	class MeshDisplayHandler : public DataDisplayHandler
	{
	public:
		/// The name the host registers it under.
		static constexpr const char* name = "Tervanix.MeshDisplayHandler";

		MeshDisplayHandler();
		~MeshDisplayHandler() override;

		bool handlesType(const Data* data) const override;
		bool canBeShownInView(const Data* data, const GUI::View& view) const override;
		void show(Data* data, GUI::View& view) override;
		void hide(Data* data, GUI::View& view) override;
		void onViewDeleted(GUI::View& view) override;

	private:
		struct Shown
		{
			std::set<GUI::View*> views;
			std::unique_ptr<GlMesh> glMesh;
		};
		std::map<const Data*, Shown> m_shown;
	};
}

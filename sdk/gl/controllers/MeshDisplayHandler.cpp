// MeshDisplayHandler.cpp - meshes in the 3-D views.
#include "sdk/gl/controllers/MeshDisplayHandler.h"

#include "sdk/gl/scene/GlMesh.h"
#include "sdk/gl/scene/GlVolumeView.h"
#include "sdk/gl/widgets/View.h"
#include "sdk/lib/Mesh.h"

namespace Tervanix
{
	MeshDisplayHandler::MeshDisplayHandler() = default;

	MeshDisplayHandler::~MeshDisplayHandler()
	{
		// Each GlMesh is removed from every view still showing it before the unique_ptrs free it.
		for (auto& [data, shown] : m_shown)
			for (GUI::View* view : shown.views)
				view->glView()->removeObject(shown.glMesh.get());
	}

	bool MeshDisplayHandler::handlesType(const Data* data) const
	{
		return dynamic_cast<const Mesh*>(data) != nullptr;
	}

	bool MeshDisplayHandler::canBeShownInView(const Data* data, const GUI::View& view) const
	{
		return handlesType(data) && dynamic_cast<const GlVolumeView*>(view.glView()) != nullptr;
	}

	void MeshDisplayHandler::show(Data* data, GUI::View& view)
	{
		if (!canBeShownInView(data, view))
			return;
		// One GlMesh per data item, made on first show and shared by all its views. The
		// static_cast relies on the handlesType check inside canBeShownInView.
		Shown& shown = m_shown[data];
		if (!shown.glMesh)
			shown.glMesh = std::make_unique<GlMesh>(static_cast<const Mesh*>(data));
		shown.views.insert(&view);
		view.glView()->addObject(shown.glMesh.get());
	}

	void MeshDisplayHandler::hide(Data* data, GUI::View& view)
	{
		const auto it = m_shown.find(data);
		if (it == m_shown.end())
			return;
		view.glView()->removeObject(it->second.glMesh.get());
		it->second.views.erase(&view);
		// When the last view hides the mesh, the entry and its GlMesh are destroyed.
		if (it->second.views.empty())
			m_shown.erase(it);
	}

	void MeshDisplayHandler::onViewDeleted(GUI::View& view)
	{
		// This only forgets the view; removeObject is not called on a view that is being deleted.
		for (auto& [data, shown] : m_shown)
			shown.views.erase(&view);
	}
}

// Selection.cpp - frame selection of image sets.
#include "sdk/lib/Selection.h"

#include <algorithm>

namespace Tervanix
{
	// The focus comes from the cleaned, sorted list, so Selection({3, -1, 1}) keeps {1, 3} with
	// the focus on 1, not 3.
	Selection::Selection(std::vector<int> indices)
	{
		setSelectedIndices(std::move(indices));
		if (!m_indices.empty())
			m_focus = m_indices.front();
	}

	// Keeps the order every other method relies on: ascending, each index once, none negative. For
	// example, {2, -4, 2, 0} becomes {0, 2}. The focus is left untouched.
	void Selection::setSelectedIndices(std::vector<int> indices)
	{
		std::erase_if(indices, [](int i) { return i < 0; });
		std::sort(indices.begin(), indices.end());
		indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
		m_indices = std::move(indices);
	}

	void Selection::select(int index)
	{
		if (index < 0)
			return;
		// lower_bound gives the position that keeps the list sorted; an index already present is
		// not inserted twice.
		auto it = std::lower_bound(m_indices.begin(), m_indices.end(), index);
		if (it == m_indices.end() || *it != index)
			m_indices.insert(it, index);
	}

	void Selection::deselect(int index)
	{
		auto it = std::lower_bound(m_indices.begin(), m_indices.end(), index);
		if (it != m_indices.end() && *it == index)
			m_indices.erase(it);
	}

	bool Selection::isSelected(int index, int nonePolicy) const
	{
		if (index < 0)
			return false;
		// nonePolicy matters only while nothing is selected, and unknown values act as NoneIsNone.
		if (!m_indices.empty())
			return std::binary_search(m_indices.begin(), m_indices.end(), index);
		switch (nonePolicy)
		{
		case NoneIsFocus:
			return index == m_focus;
		case NoneIsAll:
			return true;
		default:
			return false;
		}
	}
}

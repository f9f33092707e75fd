// Selection.h - which frames of an image set take part in an operation, and which one has the focus.
#pragma once

#include <vector>

namespace Tervanix
{
	class Selection
	{
	public:
		/// What isSelected() answers while no frame is selected.
		enum NonePolicy : int
		{
			NoneIsNone = 0,		///< no frame
			NoneIsFocus = 1,	///< the focused frame
			NoneIsAll = 2,		///< every frame
		};

		/// No frame selected, no focus.
		Selection() = default;
		/// The listed frames (negative indices are dropped, duplicates kept once), focus on the first.
		explicit Selection(std::vector<int> indices);

		bool isEmpty() const { return m_indices.empty(); }
		/// The selected frames, ascending.
		const std::vector<int>& selectedIndices() const { return m_indices; }
		void setSelectedIndices(std::vector<int> indices);
		void select(int index);
		void deselect(int index);
		void clear() { m_indices.clear(); }

		/// -1 when no frame has the focus.
		int focus() const { return m_focus; }
		void setFocus(int index) { m_focus = index < 0 ? -1 : index; }

		bool isSelected(int index, int nonePolicy = NoneIsNone) const;

		bool operator==(const Selection& other) const = default;

	private:
		std::vector<int> m_indices;
		int m_focus = -1;
	};
}

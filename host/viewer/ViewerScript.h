// ViewerScript.h - scripted sessions of the viewer: one command per line, run against an open
// window as a person would use it (menus, panels, mouse and keys in the views), for tests and
// demonstrations.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Tervanix::Host
{
	class ViewerWindow;

	/// Runs the script's lines in order. Commands (data numbers count from 1 in loading order;
	/// POS is "X Y" in the current view's pixels or "world X Y Z"):
	///   select all | none | N[,N...]      algorithm ID            compute       close
	///   view 3d|2d|axial|coronal|sagittal|N  move POS               press POS [left|right|middle]
	///   release POS [BUTTON]              click POS [BUTTON]      drag POS to POS [BUTTON]
	///   key Delete|Escape|...             wheel NOTCHES [ctrl]    fit
	///   save N PATH                       remove N                screenshot PATH [view]
	///   list
	/// 'algorithm' logs the status line and the panel's width, 'compute' the status line, 'list'
	/// the data's names; 'screenshot PATH view' takes the current view only, PATH being a .png file
	/// other than the files loaded and `scriptFile`, which 'save' does not replace either. '#'
	/// starts a comment. Throws std::runtime_error naming the line for a line it cannot run.
	void runViewerScript(ViewerWindow& window, const std::vector<std::string>& lines, std::ostream& log, const std::string& scriptFile = {});

	/// The lines of a script file. Throws std::runtime_error when it cannot be read.
	std::vector<std::string> readViewerScript(const std::string& path);
}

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

	/// Runs the script's lines in order, the commands that viewerScriptUsage() lists. A
	/// 'screenshot' or 'save' never replaces the files loaded or `scriptFile`. Throws
	/// std::runtime_error naming the line for a line it cannot run.
	void runViewerScript(ViewerWindow& window, const std::vector<std::string>& lines, std::ostream& log, const std::string& scriptFile = {});

	/// The script's commands, one per line with what each does, for the help of 'view'.
	std::string viewerScriptUsage();

	/// The lines of a script file. Throws std::runtime_error when it cannot be read.
	std::vector<std::string> readViewerScript(const std::string& path);
}

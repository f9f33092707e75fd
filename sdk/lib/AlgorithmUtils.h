// AlgorithmUtils.h - helpers around registered algorithm and controller names.
#pragma once

#include <string>
#include <vector>

namespace Tervanix::AlgorithmUtils
{
	/// The plain name of a registered name "Category;Sub;Title": the last ";"-separated piece with
	/// blanks trimmed and runs of blanks collapsed to one. The pieces before it, trimmed, are
	/// appended to categories when given. Equal names give equal results.
	std::string parseAlgorithmName(const std::string& name, std::vector<std::string>* categories);
}

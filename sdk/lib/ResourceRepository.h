// ResourceRepository.h - a named source of resource texts (shaders and the like) that plug-ins add
// to the host's resource system.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Tervanix::Resource
{
	class Repository
	{
	public:
		explicit Repository(std::string name);
		Repository(const Repository&) = delete;
		Repository& operator=(const Repository&) = delete;
		/// Leaves the host's resource system, so that no look-up can reach a destroyed repository.
		virtual ~Repository();

		const std::string& name() const { return m_name; }

		/// True when the repository serves this path; by default, when load() finds it.
		virtual bool has(const std::string& path) const;
		/// The content at the path, or nothing when the repository does not serve it.
		std::optional<std::string> read(const std::string& path) const { return load(path); }
		/// The paths the repository serves, for listings; repositories that cannot list give none.
		virtual std::vector<std::string> paths() const;

	protected:
		virtual std::optional<std::string> load(const std::string& path) const = 0;

	private:
		std::string m_name;
	};
}

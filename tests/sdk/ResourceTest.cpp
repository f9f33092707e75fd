// ResourceTest.cpp - repositories join and leave the resource system; look-ups take the newest.
#include "sdk/lib/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Tervanix;

namespace
{
	// A repository that serves a fixed map from path to text. load gives nullopt for any path not
	// in the map.
	class MapRepository : public Resource::Repository
	{
	public:
		MapRepository(std::string name, std::map<std::string, std::string> content)
			: Resource::Repository(std::move(name))
			, m_content(std::move(content))
		{
		}

	protected:
		std::optional<std::string> load(const std::string& path) const override
		{
			auto it = m_content.find(path);
			if (it == m_content.end())
				return std::nullopt;
			return it->second;
		}

	private:
		std::map<std::string, std::string> m_content;
	};

	bool isRegistered(const Resource::Repository* r)
	{
		// Takes a copy of the current registry list and searches it for the given pointer.
		const auto list = Resource::repositories();
		return std::find(list.begin(), list.end(), r) != list.end();
	}
}

TEST(Resource, DestroyedRepositoryLeavesTheSystem)
{
	auto repository = std::make_unique<MapRepository>("Test", std::map<std::string, std::string>{{"Test/a.txt", "alpha"}});
	const Resource::Repository* raw = repository.get();
	Resource::addRepository(raw);
	// Adding the same repository twice registers it only once, so the count checked below is 1.
	Resource::addRepository(raw);	// once only
	const auto list = Resource::repositories();
	EXPECT_EQ(std::count(list.begin(), list.end(), raw), 1);
	EXPECT_EQ(Resource::load("Test/a.txt"), "alpha");
	EXPECT_TRUE(Resource::exists("Test/a.txt"));
	EXPECT_TRUE(raw->has("Test/a.txt"));
	EXPECT_FALSE(raw->has("Test/b.txt"));
	// Destroying the repository removes it from the registry, so its path no longer loads or
	// exists.
	repository.reset();
	EXPECT_FALSE(isRegistered(raw));
	EXPECT_EQ(Resource::load("Test/a.txt"), std::nullopt);
	EXPECT_FALSE(Resource::exists("Test/a.txt"));
}

TEST(Resource, NewestRepositoryWinsAndUnservedPathsGiveNothing)
{
	MapRepository older("Old", {{"Shared/x", "old"}, {"Old/only", "o"}});
	MapRepository newer("New", {{"Shared/x", "new"}});
	Resource::addRepository(&older);
	Resource::addRepository(&newer);
	// Both repositories serve "Shared/x". The one added last answers, and paths it lacks fall
	// through to older ones.
	EXPECT_EQ(Resource::load("Shared/x"), "new");
	EXPECT_EQ(Resource::load("Old/only"), "o");
	EXPECT_EQ(Resource::load("Missing/path"), std::nullopt);
	// Once the newer repository is removed, the older one answers "Shared/x" again.
	Resource::removeRepository(&newer);
	EXPECT_EQ(Resource::load("Shared/x"), "old");
	// Removing an unregistered repository and adding null are both ignored.
	Resource::removeRepository(&newer);	// unknown now: ignored
	Resource::addRepository(nullptr);
	EXPECT_EQ(newer.name(), "New");
	EXPECT_TRUE(newer.paths().empty());
}

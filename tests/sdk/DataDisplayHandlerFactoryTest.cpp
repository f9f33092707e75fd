// DataDisplayHandlerFactoryTest.cpp - registering, replacing and creating display handlers.
#include "sdk/lib/Data.h"
#include "sdk/lib/DataDisplayHandlerFactory.h"

#include <gtest/gtest.h>

using namespace Tervanix;

namespace
{
	// A subclass that NamedDataHandler recognises; a plain Data is not one.
	class NamedData : public Data
	{
	};

	class NamedDataHandler : public DataDisplayHandler
	{
	public:
		explicit NamedDataHandler(int version)
			: version(version)
		{
		}
		// Accepts only data whose dynamic type is NamedData or derived from it. Null fails the
		// cast as well.
		bool handlesType(const Data* data) const override { return dynamic_cast<const NamedData*>(data) != nullptr; }
		int version;
	};

	// Every test reaches the same handler table through static calls, so each test removes its
	// names afterwards and leaves nothing behind for the next.
	struct HandlerTable : ::testing::Test
	{
		void TearDown() override
		{
			DataDisplayHandlerFactory::unregisterHandler("Test.A");
			DataDisplayHandlerFactory::unregisterHandler("Test.B");
		}
	};
}

TEST_F(HandlerTable, SecondRegistrationOfANameReplacesTheFirst)
{
	DataDisplayHandlerFactory::registerHandler("Test.A", [] { return std::make_unique<NamedDataHandler>(1); });
	// Registering the same name again replaces the creator: the name is listed once and create
	// builds version 2.
	DataDisplayHandlerFactory::registerHandler("Test.A", [] { return std::make_unique<NamedDataHandler>(2); });
	const auto names = DataDisplayHandlerFactory::handlerNames();
	EXPECT_EQ(std::count(names.begin(), names.end(), "Test.A"), 1);
	auto handler = DataDisplayHandlerFactory::create("Test.A");
	ASSERT_TRUE(handler);
	EXPECT_EQ(static_cast<NamedDataHandler*>(handler.get())->version, 2);
	// create gives the handler the name it was registered under.
	EXPECT_EQ(handler->name(), "Test.A");
}

TEST_F(HandlerTable, HandlersAnswerForTheirOwnTypeOnly)
{
	DataDisplayHandlerFactory::registerHandler("Test.A", [] { return std::make_unique<NamedDataHandler>(1); });
	// This creator returns nothing, so create gives nullptr and handlersFor does not list the
	// name.
	DataDisplayHandlerFactory::registerHandler("Test.B", [] { return std::unique_ptr<DataDisplayHandler>(); });	// makes none
	NamedData named;
	Data plain;
	EXPECT_EQ(DataDisplayHandlerFactory::handlersFor(&named), std::vector<std::string>{"Test.A"});
	EXPECT_TRUE(DataDisplayHandlerFactory::handlersFor(&plain).empty());
	// handlersFor accepts null and answers with an empty list.
	EXPECT_TRUE(DataDisplayHandlerFactory::handlersFor(nullptr).empty());
	EXPECT_EQ(DataDisplayHandlerFactory::create("Test.B"), nullptr);
	EXPECT_EQ(DataDisplayHandlerFactory::create("Test.Unknown"), nullptr);
	auto handler = DataDisplayHandlerFactory::create("Test.A");
	EXPECT_TRUE(handler->handles(named));
	EXPECT_FALSE(handler->handles(plain));
}

TEST_F(HandlerTable, EmptyNameOrFunctionIsIgnored)
{
	const auto before = DataDisplayHandlerFactory::handlerNames();
	DataDisplayHandlerFactory::registerHandler("", [] { return std::make_unique<NamedDataHandler>(1); });
	// An empty std::function is ignored like an empty name: the table keeps its earlier names and
	// Test.A stays unregistered.
	DataDisplayHandlerFactory::registerHandler("Test.A", {});
	EXPECT_EQ(DataDisplayHandlerFactory::handlerNames(), before);
	EXPECT_FALSE(DataDisplayHandlerFactory::isRegistered("Test.A"));
}

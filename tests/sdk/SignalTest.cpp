// SignalTest.cpp - connections with and without receivers, their ends, blocking, and connecting and
// disconnecting while the signal emits (also on the data objects' signals).
#include "sdk/core/Signal.h"
#include "sdk/lib/Data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tervanix;

namespace
{
	/// Appends a label to a shared log whenever a connection fires.
	struct Recorder
	{
		std::vector<std::string> calls;
		std::function<void()> make(const std::string& label)
		{
			return [this, label] { calls.push_back(label); };
		}
	};
}

TEST(Signal, ConnectWithAndWithoutReceiverAndEmitInOrder)
{
	Signal signal;
	Recorder rec;
	SignalReceiver receiver;

	EXPECT_EQ(signal.connect(std::function<void()>()), nullptr) << "an empty function connects nothing";
	EXPECT_EQ(signal.connect(&receiver, std::function<void()>()), nullptr);
	EXPECT_EQ(signal.numConnections(), 0u);
	EXPECT_EQ(receiver.numConnections(), 0u);

	auto plain = signal.connect(rec.make("plain"));
	auto held = signal.connect(&receiver, rec.make("held"));
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->receiver(), nullptr);
	EXPECT_EQ(held->receiver(), &receiver);
	EXPECT_EQ(receiver.numConnections(), 1u);

	signal.emitSignal();
	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"plain", "held", "plain", "held"}));
}

TEST(Signal, EndsOfConnections)
{
	Signal signal;
	Recorder rec;
	auto a = std::make_unique<SignalReceiver>();
	SignalReceiver b;
	signal.connect(rec.make("none"));
	signal.connect(a.get(), rec.make("a1"));
	signal.connect(&b, rec.make("b"));
	signal.connect(a.get(), rec.make("a2"));
	EXPECT_EQ(a->numConnections(), 2u);

	// A receiver's destruction ends exactly its connections.
	a.reset();
	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"none", "b"}));
	EXPECT_EQ(signal.connections().size(), 2u);

	// disconnect(null) ends the connections made without a receiver, and tells no receiver.
	signal.disconnect(nullptr);
	rec.calls.clear();
	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"b"}));
	EXPECT_EQ(b.numConnections(), 1u);

	// A handle can end its own connection; a second end does nothing.
	auto handle = signal.connect(rec.make("handle"));
	handle->disconnect();
	handle->disconnect();
	signal.disconnectAll();
	EXPECT_EQ(b.numConnections(), 0u);
	EXPECT_EQ(signal.numConnections(), 0u);
	EXPECT_TRUE(signal.connections().empty());
	rec.calls.clear();
	signal.emitSignal();
	EXPECT_TRUE(rec.calls.empty());
}

TEST(Signal, SignalDestroyedBeforeItsReceiver)
{
	SignalReceiver receiver;
	std::shared_ptr<SignalConnection> handle;
	{
		Signal signal;
		handle = signal.connect(&receiver, [] {});
		EXPECT_EQ(receiver.numConnections(), 1u);
	}
	EXPECT_EQ(receiver.numConnections(), 0u);
	EXPECT_FALSE(handle->isActive());
	EXPECT_EQ(handle->signal(), nullptr);
	handle->disconnect();	// nothing left to reach
	receiver.disconnectAllSignals();
}

TEST(Signal, BlockersNestAndCopiesStartWithoutConnections)
{
	Signal signal;
	int calls = 0;
	signal.connect([&] { ++calls; });
	{
		SignalBlocker outer(signal);
		{
			SignalBlocker inner(signal);
			signal.emitSignal();
		}
		EXPECT_TRUE(signal.isBlocked());
		signal.emitSignal();
	}
	EXPECT_EQ(calls, 0);
	signal.emitSignal();
	EXPECT_EQ(calls, 1);

	Signal copy(signal);
	copy.emitSignal();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(copy.numConnections(), 0u);
}

TEST(SignalDuringEmission, ConnectionsMadeWaitForTheNextEmissionAndJoinAtTheEnd)
{
	Signal signal;
	Recorder rec;
	SignalReceiver self;
	SignalReceiver other;
	bool first = true;
	signal.connect(rec.make("old1"));
	signal.connect(&self, [&] {
		rec.calls.push_back("connector");
		if (!first)
			return;
		first = false;
		signal.connect(&self, rec.make("new-own"));
		signal.connect(&other, rec.make("new-other"));
		EXPECT_EQ(signal.pending().size(), 2u);
		EXPECT_EQ(signal.connections().size(), 3u);
	});
	signal.connect(rec.make("old2"));

	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"old1", "connector", "old2"}));
	EXPECT_TRUE(signal.pending().empty());
	ASSERT_EQ(signal.connections().size(), 5u);

	rec.calls.clear();
	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"old1", "connector", "old2", "new-own", "new-other"}));
	EXPECT_EQ(self.numConnections(), 2u);
	EXPECT_EQ(other.numConnections(), 1u);
}

TEST(SignalDuringEmission, DisconnectionsTakeEffectAtOnceAndAreCleanedAfterwards)
{
	Signal signal;
	Recorder rec;
	auto later = std::make_unique<SignalReceiver>();
	SignalReceiver self;
	SignalReceiver kept;
	signal.connect(&self, [&] {
		rec.calls.push_back("self");
		signal.disconnect(&self);		// its own connection, while it runs
		later.reset();					// another receiver destroyed mid-emission
		signal.disconnect(&kept);		// another receiver's connection
		signal.cleanConnections();		// asked while emitting: waits for the end
		EXPECT_EQ(signal.connections().size(), 4u) << "the list keeps its shape while emitting";
	});
	signal.connect(later.get(), rec.make("later"));
	signal.connect(&kept, rec.make("kept"));
	signal.connect(rec.make("free"));

	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"self", "free"}));
	EXPECT_EQ(signal.connections().size(), 1u);
	EXPECT_EQ(self.numConnections(), 0u);
	EXPECT_EQ(kept.numConnections(), 0u);
}

TEST(SignalDuringEmission, NestedEmissionAndConnectingThenDisconnectingInOneEmission)
{
	Signal signal;
	Recorder rec;
	SignalReceiver temp;
	int depth = 0;
	signal.connect([&] {
		rec.calls.push_back("outer" + std::to_string(depth));
		if (depth++ == 0)
		{
			signal.connect(&temp, rec.make("temp"));
			signal.emitSignal();	// the new connection is still pending here
			signal.disconnect(&temp);
		}
	});
	signal.emitSignal();
	EXPECT_EQ(rec.calls, (std::vector<std::string>{"outer0", "outer1"}));
	EXPECT_EQ(signal.connections().size(), 1u);
	EXPECT_TRUE(signal.pending().empty());
	EXPECT_EQ(temp.numConnections(), 0u);
	EXPECT_FALSE(signal.isEmitting());
}

// The signals of data objects carry the object; views connect to them and leave them again.
TEST(DataSignal, ConnectAndDisconnectEdgeCases)
{
	using DataSignal = SignalImpl<false, const Data*>;
	DataSignal signal;
	Data data("d");
	SignalReceiver viewA;
	SignalReceiver viewB;
	std::vector<std::pair<std::string, const Data*>> calls;
	const auto record = [&](const std::string& label) {
		return [&calls, label](const Data* d) { calls.emplace_back(label, d); };
	};

	// An empty function: empty handle, lists and receiver untouched.
	EXPECT_EQ(signal.connect(&viewA, DataSignal::Function()), nullptr);
	EXPECT_TRUE(signal.connections().empty());
	EXPECT_EQ(viewA.numConnections(), 0u);

	// A null receiver: an entry, no receiver told.
	auto free = signal.connect(nullptr, record("free"));
	ASSERT_NE(free, nullptr);
	EXPECT_EQ(signal.connections().size(), 1u);

	// Two connections of one receiver end together; a second disconnect finds nothing more.
	signal.connect(&viewA, record("a1"));
	signal.connect(&viewA, record("a2"));
	EXPECT_EQ(viewA.numConnections(), 2u);
	signal.disconnect(&viewA);
	EXPECT_EQ(viewA.numConnections(), 0u);
	EXPECT_EQ(signal.connections().size(), 1u);
	signal.disconnect(&viewA);
	EXPECT_EQ(viewA.numConnections(), 0u);

	// Connected during an emission: pending, then merged by the next clean outside an emission
	// (here the one that a disconnect of another receiver makes).
	signal.connect(&viewB, [&](const Data* d) {
		calls.emplace_back("b", d);
		if (signal.pending().empty())
			signal.connect(&viewA, record("late"));
	});
	signal.emitSignal(&data);
	EXPECT_EQ(signal.connections().size(), 3u) << "the emission's end merges the pending entry";
	EXPECT_EQ(calls, (std::vector<std::pair<std::string, const Data*>>{{"free", &data}, {"b", &data}}));

	// Disconnecting during an emission keeps both lists' lengths; the entries go at the next clean.
	calls.clear();
	DataSignal second;
	second.connect(&viewA, [&](const Data*) {
		second.connect(&viewB, record("pending"));
		second.disconnect(&viewA);
		second.disconnect(&viewB);
		EXPECT_EQ(second.connections().size(), 1u);
		EXPECT_EQ(second.pending().size(), 1u);
		EXPECT_FALSE(second.connections()[0].first->isActive());
		EXPECT_FALSE(second.pending()[0].first->isActive());
	});
	second.emitSignal(&data);
	EXPECT_TRUE(second.connections().empty());
	EXPECT_TRUE(second.pending().empty());
	EXPECT_TRUE(calls.empty());
}

TEST(DataSignal, CleanKeepsOrderWithFormerPendingEntriesLast)
{
	using DataSignal = SignalImpl<false, const Data*>;
	DataSignal signal;
	SignalReceiver gone;
	SignalReceiver stays;
	std::vector<std::string> calls;
	bool connected = false;
	signal.connect(&stays, [&](const Data*) { calls.push_back("first"); });
	signal.connect(&gone, [&](const Data*) { calls.push_back("gone"); });
	signal.connect(&stays, [&](const Data*) {
		calls.push_back("second");
		if (!connected)
		{
			connected = true;
			signal.connect(&stays, [&](const Data*) { calls.push_back("pending1"); });
			signal.connect(nullptr, [&](const Data*) { calls.push_back("pending2"); });
			signal.disconnect(&gone);
		}
	});
	Data data;
	signal.emitSignal(&data);
	calls.clear();
	signal.emitSignal(&data);
	EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "pending1", "pending2"}));
	ASSERT_EQ(signal.connections().size(), 4u);
	EXPECT_EQ(signal.connections()[3].first->receiver(), nullptr);

	// The data object's own signals tell the object.
	const Data* seen = nullptr;
	SignalReceiver view;
	{
		Data named("a");
		named.signalNameChanged.connect(&view, [&](const Data* d) { seen = d; });
		named.setName("b");
		EXPECT_EQ(seen, &named);
	}
	EXPECT_EQ(view.numConnections(), 0u) << "a destroyed data object ends its connections";
}

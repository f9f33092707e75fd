// Signal.cpp - receivers end the connections they hold when they go.
#include "sdk/core/Signal.h"

#include <algorithm>

namespace Tervanix
{
	SignalReceiver::~SignalReceiver()
	{
		disconnectAllSignals();
	}

	void SignalReceiver::addConnection(std::shared_ptr<SignalConnection> connection) const
	{
		if (connection)
			m_connections.push_back(std::move(connection));
	}

	void SignalReceiver::removeConnection(SignalConnection* connection) const
	{
		std::erase_if(m_connections, [connection](const auto& c) { return c.get() == connection; });
	}

	void SignalReceiver::disconnectAllSignals() const
	{
		// Take the list first: dropping a connection may call back into removeConnection.
		auto held = std::move(m_connections);
		m_connections.clear();
		for (auto& c : held)
		{
			if (c->isActive() && c->signal())
				c->signal()->dropConnection(c.get());
			c->setActive(false);
		}
	}
}

// Signal.h - signals with typed arguments, receivers that end their connections when destroyed,
// and blockers. Connecting and disconnecting while a signal emits is allowed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Tervanix
{
	class SignalReceiver;
	class SignalConnection;

	/// What every signal shares: blocking, and dropping one connection by handle.
	class SignalBase
	{
	public:
		SignalBase() = default;
		SignalBase(const SignalBase&) {}	// a copied signal starts without connections
		SignalBase& operator=(const SignalBase&) { return *this; }
		virtual ~SignalBase() = default;

		bool isBlocked() const { return m_blockCount > 0; }

		/// Ends one connection (called by receivers when they are destroyed).
		virtual void dropConnection(SignalConnection* connection) const = 0;

	private:
		friend class SignalBlocker;
		mutable int m_blockCount = 0;
	};

	/// One connection between a signal and (optionally) a receiver.
	class SignalConnection
	{
	public:
		struct private_cookie
		{
			explicit private_cookie() = default;
		};

		SignalConnection(private_cookie, const SignalBase& signal, const SignalReceiver* receiver)
			: m_signal(&signal)
			, m_receiver(receiver)
		{
		}

		const SignalReceiver* receiver() const { return m_receiver; }
		const SignalBase* signal() const { return m_signal; }
		bool isActive() const { return m_active; }
		void setActive(bool active) { m_active = active; }
		/// The signal is gone: nothing may reach it through this connection any more.
		void detachSignal()
		{
			m_signal = nullptr;
			m_active = false;
		}
		/// Ends the connection from the caller's side.
		void disconnect()
		{
			if (m_active && m_signal)
				m_signal->dropConnection(this);
			m_active = false;
		}

	private:
		const SignalBase* m_signal;
		const SignalReceiver* m_receiver;
		bool m_active = true;
	};

	/// Holds connections and ends them when destroyed. A copy holds none of the original's.
	class SignalReceiver
	{
	public:
		SignalReceiver() = default;
		SignalReceiver(const SignalReceiver&) {}
		SignalReceiver& operator=(const SignalReceiver&) { return *this; }
		virtual ~SignalReceiver();

		void addConnection(std::shared_ptr<SignalConnection> connection) const;
		void removeConnection(SignalConnection* connection) const;
		/// Ends every connection that this receiver holds.
		void disconnectAllSignals() const;
		std::size_t numConnections() const { return m_connections.size(); }

	private:
		mutable std::vector<std::shared_ptr<SignalConnection>> m_connections;
	};

	/// Suppresses emissions of one signal while it lives (nests).
	class SignalBlocker
	{
	public:
		explicit SignalBlocker(const SignalBase& signal)
			: m_signal(signal)
		{
			++m_signal.m_blockCount;
		}
		~SignalBlocker() { --m_signal.m_blockCount; }
		SignalBlocker(const SignalBlocker&) = delete;
		SignalBlocker& operator=(const SignalBlocker&) = delete;

	private:
		const SignalBase& m_signal;
	};

	/// A signal with arguments Args. The first parameter selects a thread-safe variant in the host;
	/// only the single-thread form is used here.
	template <bool ThreadSafe, typename... Args>
	class SignalImpl : public SignalBase
	{
	public:
		using Function = std::function<void(Args...)>;
		using Entry = std::pair<std::shared_ptr<SignalConnection>, Function>;

		SignalImpl() = default;
		SignalImpl(const SignalImpl&)
			: SignalBase()
		{
		}
		SignalImpl& operator=(const SignalImpl&) { return *this; }
		~SignalImpl() override
		{
			for (auto* list : {&m_connections, &m_pending})
				for (auto& e : *list)
				{
					if (e.first->isActive() && e.first->receiver())
					{
						e.first->detachSignal();
						e.first->receiver()->removeConnection(e.first.get());
					}
					e.first->detachSignal();
				}
		}

		std::shared_ptr<SignalConnection> connect(Function function) const { return connect(nullptr, std::move(function)); }

		std::shared_ptr<SignalConnection> connect(const SignalReceiver* receiver, Function function) const
		{
			if (!function)
				return {};
			auto connection = std::make_shared<SignalConnection>(SignalConnection::private_cookie{}, *this, receiver);
			if (m_emitting > 0)
				m_pending.emplace_back(connection, std::move(function));
			else
				m_connections.emplace_back(connection, std::move(function));
			if (receiver)
				receiver->addConnection(connection);
			return connection;
		}

		/// Ends every connection made with this receiver (null: those made without one).
		void disconnect(const SignalReceiver* receiver) const
		{
			for (auto* list : {&m_connections, &m_pending})
				for (auto& e : *list)
				{
					if (e.first->receiver() != receiver)
						continue;
					const bool wasActive = e.first->isActive();
					e.first->setActive(false);
					if (receiver && wasActive)
						receiver->removeConnection(e.first.get());
				}
			if (m_emitting == 0)
				cleanConnections();
		}

		void disconnectAll() const
		{
			for (auto* list : {&m_connections, &m_pending})
				for (auto& e : *list)
				{
					const bool wasActive = e.first->isActive();
					e.first->setActive(false);
					if (wasActive && e.first->receiver())
						e.first->receiver()->removeConnection(e.first.get());
				}
			if (m_emitting == 0)
				cleanConnections();
		}

		/// Merges connections made during an emission and drops inactive ones. While the signal emits
		/// this waits for the emission's end, which cleans anyway: reshaping the list under the running
		/// loop would move or free the very function being called.
		void cleanConnections() const
		{
			if (m_emitting > 0)
				return;
			if (!m_pending.empty())
			{
				for (auto& e : m_pending)
					m_connections.push_back(std::move(e));
				m_pending.clear();
			}
			std::erase_if(m_connections, [](const Entry& e) { return !e.first->isActive(); });
		}

		void emitSignal(Args... args) const
		{
			if (isBlocked())
				return;
			++m_emitting;
			// The list does not change shape during the emission: new connections wait in m_pending,
			// ended ones are only marked inactive.
			struct Guard
			{
				const SignalImpl* s;
				~Guard()
				{
					if (--s->m_emitting == 0)
						s->cleanConnections();
				}
			} guard{this};
			const std::size_t n = m_connections.size();
			for (std::size_t i = 0; i < n && i < m_connections.size(); ++i)
			{
				if (!m_connections[i].first->isActive())
					continue;
				m_connections[i].second(args...);
			}
		}

		void dropConnection(SignalConnection* connection) const override
		{
			for (auto* list : {&m_connections, &m_pending})
				for (auto& e : *list)
					if (e.first.get() == connection)
						e.first->setActive(false);
			if (m_emitting == 0)
				cleanConnections();
		}

		std::size_t numConnections() const
		{
			std::size_t n = 0;
			for (auto* list : {&m_connections, &m_pending})
				for (auto& e : *list)
					n += e.first->isActive() ? 1 : 0;
			return n;
		}
		const std::vector<Entry>& connections() const { return m_connections; }
		const std::vector<Entry>& pending() const { return m_pending; }
		bool isEmitting() const { return m_emitting > 0; }

	private:
		mutable std::vector<Entry> m_connections;
		mutable std::vector<Entry> m_pending;
		mutable std::uint64_t m_emitting = 0;
	};

	using Signal = SignalImpl<false>;
}

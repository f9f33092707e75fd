// ChannelSwizzleView.h - views of an image leaf's channels: a chosen channel list, and the
// broadcast that repeats channel 0 of a view into n channels.
#pragma once

#include "imagemath/Array.h"
#include "sdk/gl/expr/ChannelSwizzleViewGl.h"

#include <omp.h>

#include <vector>

namespace Tervanix::ImageMath::internal
{
	template <typename A>
	class ChannelSwizzleViewTpl : public ExprBaseTpl<ChannelSwizzleViewTpl<A>>, public ChannelSwizzleViewBase, public ChannelSwizzleViewGl<ChannelSwizzleViewTpl<A>>
	{
	public:
		/// Every entry of channels must be below the channel count of the operand's image.
		ChannelSwizzleViewTpl(const A& operand, const std::vector<std::size_t>& channels)
			: ChannelSwizzleViewBase(channels)
			, m_operand(operand)
			, m_descriptor(operand.imgDesc())
		{
		}
		ChannelSwizzleViewTpl(const A& operand, const std::vector<std::size_t>& channels, const ImageDescriptor& descriptor)
			: ChannelSwizzleViewBase(channels)
			, m_operand(operand)
			, m_descriptor(descriptor)
		{
		}

		GlExprInterface& operand() override { return m_operand; }
		const GlExprInterface& operand() const override { return m_operand; }
		const A& leaf() const { return m_operand; }
		const ImageDescriptor& storedDescriptor() const { return m_descriptor; }
		using ChannelSwizzleViewBase::channels;

		int numImgs() const override { return 1; }
		int deviceStrategy() const override { return std::min(m_channels.size() <= 4 ? int(DeviceStrategy::Auto) : int(DeviceStrategy::Cpu), m_operand.deviceStrategy()); }

		template <typename E>
		auto toCpu() const
		{
			auto leaf = m_operand.template toCpu<E>();
			using L = decltype(leaf);
			return ChannelSwizzleViewTpl<L>(leaf, m_channels, leaf.imgDesc());
		}
		double cpuAt(std::int64_t pixel, int c, int thread) const { return m_operand.cpuAt(pixel, static_cast<int>(m_channels[static_cast<std::size_t>(c)]), thread); }
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const
		{
			if (static_cast<std::size_t>(channels) > m_channels.size())
			{
				why = "a channel view of " + std::to_string(m_channels.size()) + " channels cannot serve " + std::to_string(channels);
				return false;
			}
			std::size_t highest = 0;
			for (int c = 0; c < channels; ++c)
				highest = std::max(highest, m_channels[static_cast<std::size_t>(c)]);
			return m_operand.cpuCheck(dims, static_cast<int>(highest) + 1, why);
		}
		int cpuMaxThreads() const { return m_operand.cpuMaxThreads(); }
		static constexpr bool kPointwise = false;

	private:
		A m_operand;
		ImageDescriptor m_descriptor;
	};

	/// The last pixel a thread read through a broadcast, and the value there. Aligned to a cache
	/// line so that threads do not share lines.
	struct alignas(64) BroadcastCacheEntry
	{
		std::int64_t index = -1;
		double value = 0.0;
	};

	template <typename V>
	class BroadcastChannelsTpl : public ExprBaseTpl<BroadcastChannelsTpl<V>>, public ChannelSwizzleViewBase, public ChannelSwizzleViewGl<BroadcastChannelsTpl<V>>
	{
	public:
		/// n positive. One cache entry per OpenMP thread as omp_get_max_threads() says now.
		BroadcastChannelsTpl(const V& view, int n)
			: ChannelSwizzleViewBase(std::vector<std::size_t>(static_cast<std::size_t>(n), 0))
			, m_operand(view)
			, m_descriptor(view.imgDesc())
			, m_cache(static_cast<std::size_t>(std::max(1, omp_get_max_threads())))
		{
		}

		GlExprInterface& operand() override { return m_operand; }
		const GlExprInterface& operand() const override { return m_operand; }
		const V& view() const { return m_operand; }
		using ChannelSwizzleViewBase::channels;
		std::size_t cacheSize() const { return m_cache.size(); }

		int numImgs() const override { return 1; }
		int deviceStrategy() const override { return std::min(m_channels.size() <= 4 ? int(DeviceStrategy::Auto) : int(DeviceStrategy::Cpu), m_operand.deviceStrategy()); }

		/// A fresh cache comes with the rebuilt node.
		template <typename E>
		auto toCpu() const
		{
			auto view = m_operand.template toCpu<E>();
			return BroadcastChannelsTpl<decltype(view)>(view, static_cast<int>(m_channels.size()));
		}
		/// Channel 0 of the view, read once per pixel whatever the channel asked for.
		double cpuAt(std::int64_t pixel, int, int thread) const
		{
			BroadcastCacheEntry& entry = m_cache[static_cast<std::size_t>(thread)];
			if (entry.index != pixel)
			{
				entry.value = m_operand.cpuAt(pixel, 0, thread);
				entry.index = pixel;
			}
			return entry.value;
		}
		bool cpuCheck(const Vector3i64& dims, int channels, std::string& why) const
		{
			if (static_cast<std::size_t>(channels) > m_channels.size())
			{
				why = "a broadcast to " + std::to_string(m_channels.size()) + " channels cannot serve " + std::to_string(channels);
				return false;
			}
			for (BroadcastCacheEntry& entry : m_cache)
				entry = BroadcastCacheEntry{};
			return m_operand.cpuCheck(dims, 1, why);
		}
		int cpuMaxThreads() const { return std::min<int>(static_cast<int>(m_cache.size()), m_operand.cpuMaxThreads()); }
		static constexpr bool kPointwise = false;

	private:
		V m_operand;
		ImageDescriptor m_descriptor;
		mutable std::vector<BroadcastCacheEntry> m_cache;
	};
}

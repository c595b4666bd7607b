/*
 * Shares one block of inter-instance data across the process, handing out the live block while any
 * instance holds it and creating a new one after the last holder lets go. Kick slots in each group
 * are claimed exclusively through SlotHolder, silenced on release, and folded by aggregateGroup
 * into the group's kick level and bands. BandMap maps log-spaced spectrum bands onto transform
 * bins for a given sample rate.
 */
#include "link/GroupBus.h"

#include <juce_core/juce_core.h>

namespace kv3
{
std::shared_ptr<InterPluginSharedData> acquireSharedData()
{
    struct Registry
    {
        juce::SpinLock lock;
        std::weak_ptr<InterPluginSharedData> block;
    };
    static Registry registry;

    // The lock makes the check and the creation one step, so two instances starting together get
    // the same block; the weak pointer keeps the registry from holding the block alive.
    const juce::SpinLock::ScopedLockType hold (registry.lock);
    if (auto live = registry.block.lock())
        return live;
    auto fresh = std::make_shared<InterPluginSharedData>();
    registry.block = fresh;
    return fresh;
}

void KickSlot::publishSilence() noexcept
{
    level = 0.0f;
    for (auto& band : bands)
        band = 0.0f;
}

void releaseKickSlot (GroupRecord& group, int slotIndex) noexcept
{
    if (slotIndex < 0 || slotIndex >= slotsPerGroup)
        return;
    auto& slot = group.slots[(size_t) slotIndex];
    slot.publishSilence();
    // The owner count advances on every claim and release, so each change of ownership gives it a
    // new value.
    slot.owner = slot.owner.get() + 1u;
    slot.active.store (false, std::memory_order_release);
}

void aggregateGroup (GroupRecord& group, std::uint32_t trusted, KickAggregate& fold) noexcept
{
    fold = {};
    for (int s = 0; s < slotsPerGroup; ++s)
    {
        const auto& slot = group.slots[(size_t) s];
        // Bit s of trusted admits slot s: with trusted 0b0101 only active slots 0 and 2 count, and
        // each level and band is the maximum over them.
        if ((trusted & (1u << s)) == 0 || ! slot.active.load (std::memory_order_acquire))
            continue;
        fold.level = std::max (fold.level, slot.level.get());
        for (size_t b = 0; b < fold.bands.size(); ++b)
            fold.bands[b] = std::max (fold.bands[b], slot.bands[b].get());
    }
    // The fold is stored in the group record as well as returned in fold.
    group.kickLevel = fold.level;
    for (size_t b = 0; b < fold.bands.size(); ++b)
        group.kickBands[b] = fold.bands[b];
}

void aggregateGroup (GroupRecord& group, std::uint32_t trusted) noexcept
{
    KickAggregate fold;
    aggregateGroup (group, trusted, fold);
}

KickSlot* SlotHolder::update (InterPluginSharedData& shared, int group) noexcept
{
    // A slot held in another group is released first, so a holder never keeps slots in two groups.
    if (slot >= 0 && groupOfSlot != group)
        release (shared);

    if (slot < 0)
    {
        auto& record = shared.groups[(size_t) group];
        for (int s = 0; s < slotsPerGroup; ++s)
        {
            bool expected = false;
            auto& candidate = record.slots[(size_t) s];
            // The exchange from false to true lets only one holder claim a free slot, even when
            // several try at once.
            if (candidate.active.compare_exchange_strong (expected, true))
            {
                candidate.owner = candidate.owner.get() + 1u;
                slot = s;
                groupOfSlot = group;
                break;
            }
        }
    }

    // Null when every slot in the group is taken; the next call tries again.
    return slot >= 0 ? &shared.groups[(size_t) groupOfSlot].slots[(size_t) slot] : nullptr;
}

void SlotHolder::release (InterPluginSharedData& shared) noexcept
{
    if (slot >= 0 && groupOfSlot >= 0)
        releaseKickSlot (shared.groups[(size_t) groupOfSlot], slot);
    slot = groupOfSlot = -1;
}

void BandMap::compute (double sampleRate) noexcept
{
    const float fs = (float) sampleRate;
    const float step = std::log (1000.0f) / 256.0f;
    for (int b = 0; b < numSpectrumBands; ++b)
    {
        const float low = std::exp ((float) b * step) * 20.0f;
        const float high = std::exp ((float) (b + 1) * step) * 20.0f;
        // Band b runs from 20·1000^(b/256) to 20·1000^((b+1)/256) Hz, and a frequency f falls in
        // bin f·4096/fs, truncated; at 48 kHz band 0 spans 20 to about 20.55 Hz, which maps to bin
        // 1 for both ends, so low bands can share one bin.
        const int first = juce::jlimit (0, 2047, (int) (low * 4096.0f / fs));
        firstBin[(size_t) b] = first;
        lastBin[(size_t) b] = juce::jlimit (first, 2047, (int) (high * 4096.0f / fs));
    }
}
} // namespace kv3

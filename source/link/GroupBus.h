#pragma once

#include "engine/Relaxed.h"
#include "link/KeyRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kv3
{
constexpr int numGroups = 4;
constexpr int slotsPerGroup = 4;
constexpr int numSpectrumBands = 256;

/** What one Kick instance publishes to its group. `refreshes` counts the holder's blocks, so that
    readers can tell a Kick that has stopped receiving blocks from one that is merely quiet;
    `blockSeconds` is how long the holder may take between two refreshes. With a running transport
    the holder also publishes its key on the timeline; `owner` changes with every claim and release,
    so that the timeline of one holder is never read as another's. */
struct KickSlot
{
    std::atomic<bool> active { false };
    Relaxed<float> level;
    std::array<Relaxed<float>, numSpectrumBands> bands {};
    Relaxed<std::uint32_t> refreshes;
    Relaxed<float> blockSeconds;
    Relaxed<std::uint32_t> owner;
    KeyRing timeline;

    /** Holder only: marks one more block, `seconds` long at most. */
    void markRefreshed (float seconds) noexcept
    {
        blockSeconds = seconds;
        refreshes = refreshes.get() + 1u;
    }

    /** Holder only: publishes silence (a bypassed Kick). */
    void publishSilence() noexcept;
};

constexpr std::uint32_t allSlots = (1u << slotsPerGroup) - 1u;

/** One group: the aggregate the Bass instances fold from the slots, and the learn request counter. */
struct GroupRecord
{
    Relaxed<float> kickLevel;
    std::array<Relaxed<float>, numSpectrumBands> kickBands {};
    std::atomic<std::int32_t> learnSerial { 0 };
    std::array<KickSlot, slotsPerGroup> slots {};
};

/** The block all instances of one host process share. */
struct InterPluginSharedData
{
    std::array<GroupRecord, numGroups> groups {};
};

/** Returns the process's shared block, creating a zeroed one when no instance holds it.
    Takes the registry's spin lock: call from constructors only. */
std::shared_ptr<InterPluginSharedData> acquireSharedData();

/** Zeroes a slot's values and then frees it, with release ordering. */
void releaseKickSlot (GroupRecord& group, int slotIndex) noexcept;

/** One Bass instance's fold of its group's kicks. */
struct KickAggregate
{
    float level = 0.0f;
    std::array<float, numSpectrumBands> bands {};
};

/** Folds the group's active slots that `trusted` has a bit for (bit s for slot s) into `fold`, and
    publishes it as the group's kickLevel and kickBands. Which slots are trusted is one instance's
    judgement, so that instance keeps to its own fold: another Bass of the group may publish a
    different one in between. */
void aggregateGroup (GroupRecord& group, std::uint32_t trusted, KickAggregate& fold) noexcept;
void aggregateGroup (GroupRecord& group, std::uint32_t trusted = allSlots) noexcept;

/** A Kick instance's hold on a slot; both indexes are -1 when no slot is held. */
class SlotHolder
{
public:
    /** Drops a slot held in another group, then claims one in this group if none is held. */
    KickSlot* update (InterPluginSharedData& shared, int group) noexcept;
    void release (InterPluginSharedData& shared) noexcept;

    int slotIndex() const noexcept { return slot; }
    int groupIndex() const noexcept { return groupOfSlot; }

private:
    int slot = -1, groupOfSlot = -1;
};

/** First and last bin of each of the 256 logarithmic bands (20 Hz..20 kHz) in a 4096-point spectrum. */
struct BandMap
{
    std::array<std::int32_t, numSpectrumBands> firstBin {}, lastBin {};
    void compute (double sampleRate) noexcept;
};
} // namespace kv3

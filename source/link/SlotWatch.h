#pragma once

#include "link/GroupBus.h"

#include <array>
#include <cstdint>

namespace kv3
{
/** A Bass instance's watch over the kick slots of its group. A Kick whose track the host stops
    processing (disabled, frozen, suspended while silent) leaves its last level behind; a slot whose
    refresh count has not moved for longer than `staleAfterSeconds` of this instance's own audio is
    treated as silent until it moves again.

    The limit is the longer of a fixed minimum and three of the Kick's own blocks: a Kick at 4096
    samples refreshes only every 93 ms at 44.1 kHz, and hosts run tracks on unsynchronised threads, so
    one late block must never make a playing Kick look stopped. Measuring in this instance's samples
    (not wall-clock time) keeps offline renders at any speed consistent. */
class SlotWatch
{
public:
    static constexpr double minimumStaleSeconds = 0.08;
    static constexpr double kickBlocksBeforeStale = 3.0;

    void prepare (double sampleRate) noexcept;

    /** Advances by `n` samples of this instance's audio and returns the slots to trust (bit s for slot s). */
    std::uint32_t update (const GroupRecord& group, int groupIndex, int n) noexcept;

    static double staleAfterSeconds (const KickSlot& slot) noexcept;

private:
    struct Seen
    {
        std::uint32_t refreshes = 0;
        double quietSeconds = 0.0;
    };

    void startWatching (const GroupRecord& group, int groupIndex) noexcept;

    std::array<Seen, slotsPerGroup> seen {};
    double secondsPerSample = 1.0 / 44100.0;
    int watchedGroup = -1;
};
} // namespace kv3

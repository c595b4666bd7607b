#pragma once

#include "link/GroupBus.h"

#include <vector>

namespace kv3
{
/** A Bass instance's reading of its group's kicks on the timeline: for every sample of the audio it
    is about to duck, the key its Kick instances published for that sample's timeline position, folded
    over the trusted slots as the group's level is (the loudest wins), and the six band peaks of each
    32-sample sub-block for the band weights.

    A block is read whole or not at all: if any of its samples has no position, or a trusted Kick has
    not published a step the block needs (it has not processed that audio yet, or the transport
    jumped), `read` returns false and the caller keys the block as it would without a transport. */
class LinkedKey
{
public:
    static constexpr int subBlockSize = 32;

    void prepare (int maxBlockSize);

    bool read (const GroupRecord& group, std::uint32_t trusted, const std::int64_t* positions, int n) noexcept;

    /** After a successful read: the key envelope source per sample, and the band peaks per sub-block. */
    const float* envelope() const noexcept { return levels.data(); }
    const std::array<float, numBands>* subBlockPeaks() const noexcept { return peaks.data(); }

private:
    struct Fold
    {
        std::int64_t step = noTimelinePosition;
        int begin = 0, end = 0; // the samples of the step every slot covers
        KeyStepValues values;
    };

    bool foldStep (const GroupRecord& group, std::int64_t step, Fold& fold) const noexcept;

    std::array<std::uint32_t, slotsPerGroup> owners {};
    std::uint32_t slotsToRead = 0;
    std::vector<float> levels;
    std::vector<std::array<float, numBands>> peaks;
};
} // namespace kv3

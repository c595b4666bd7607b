/*
 * Reads, sample by sample, the key that the group's trusted Kick slots published for the timeline
 * steps a Bass block covers. read picks the active, trusted slots and captures their owners, then
 * walks the block's positions. Whenever the step changes it calls foldStep to merge all slots'
 * published steps. It then fills the per-sample levels and per-sub-block band peaks that envelope
 * and subBlockPeaks expose. prepare must size the buffers before any read.
 */
#include "link/LinkedKey.h"

#include <algorithm>

namespace kv3
{
void LinkedKey::prepare (int maxBlockSize)
{
    const auto size = (size_t) std::max (0, maxBlockSize);
    levels.assign (size, 0.0f);
    // There is one peak set per 32-sample sub-block plus one spare, so a 512-sample maximum gives
    // 17.
    peaks.assign (size / subBlockSize + 1, {});
}

bool LinkedKey::foldStep (const GroupRecord& group, std::int64_t step, Fold& fold) const noexcept
{
    // The fold is reset so the loudest value wins starting from zero. The covered range starts as
    // the whole step and is narrowed below to what every slot published.
    fold = {};
    fold.step = step;
    fold.end = keyStepSamples;
    for (int s = 0; s < slotsPerGroup; ++s)
    {
        if ((slotsToRead & (1u << s)) == 0)
            continue;
        KeyStep published;
        // A step missing from any one slot fails the whole fold, so a block is never keyed from
        // only some of its Kicks.
        if (! group.slots[(size_t) s].timeline.read (owners[(size_t) s], step, published))
            return false;
        fold.begin = std::max (fold.begin, published.begin);
        fold.end = std::min (fold.end, published.end);
        fold.values.level = std::max (fold.values.level, published.values.level);
        for (size_t m = 0; m < fold.values.bands.size(); ++m)
            fold.values.bands[m] = std::max (fold.values.bands[m], published.values.bands[m]);
    }
    return true;
}

bool LinkedKey::read (const GroupRecord& group, std::uint32_t trusted, const std::int64_t* positions, int n) noexcept
{
    // An n above the prepared size would write past levels, so the block is refused.
    if (n <= 0 || n > (int) levels.size())
        return false;

    slotsToRead = 0;
    for (int s = 0; s < slotsPerGroup; ++s)
    {
        const auto& slot = group.slots[(size_t) s];
        if ((trusted & (1u << s)) == 0 || ! slot.active.load (std::memory_order_acquire))
            continue;
        slotsToRead |= 1u << s;
        // The owner is captured here and handed to each timeline read of that slot in foldStep.
        owners[(size_t) s] = slot.owner.get();
    }
    // no Kick to follow: the block is keyed as without a transport, which gives the same silence
    if (slotsToRead == 0)
        return false;

    Fold fold;
    for (int i = 0; i < n; ++i)
    {
        const auto position = positions[i];
        if (position == noTimelinePosition)
            return false;
        const auto step = keyStepOf (position);
        // fold.step starts at noTimelinePosition, so the first sample always folds. Later samples
        // refold only when they cross into another step.
        if (step != fold.step && ! foldStep (group, step, fold))
            return false;
        const int offset = (int) (position - step * keyStepSamples);
        if (offset < fold.begin || offset >= fold.end)
            return false;

        levels[(size_t) i] = fold.values.level;
        auto& sub = peaks[(size_t) (i / subBlockSize)];
        // The first sample of a sub-block overwrites the peaks left from an earlier block; the
        // rest take the maximum.
        if (i % subBlockSize == 0)
            sub = fold.values.bands;
        else
            for (size_t m = 0; m < sub.size(); ++m)
                sub[m] = std::max (sub[m], fold.values.bands[m]);
    }
    return true;
}
} // namespace kv3

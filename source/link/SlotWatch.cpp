/*
 * Decides which kick slots of a group still count as live. It counts this instance's audio since
 * each slot's refresh count last changed. update restarts the watch when the group index changes
 * and returns a bit mask of the trusted slots.
 */
#include "link/SlotWatch.h"

#include <algorithm>

namespace kv3
{
void SlotWatch::prepare (double sampleRate) noexcept
{
    // A sample rate of zero or below falls back to 44.1 kHz. Clearing watchedGroup makes the next
    // update restart the watch.
    secondsPerSample = sampleRate > 0.0 ? 1.0 / sampleRate : 1.0 / 44100.0;
    watchedGroup = -1;
}

double SlotWatch::staleAfterSeconds (const KickSlot& slot) noexcept
{
    // Example: a Kick at 4096 samples and 44.1 kHz has blocks of about 0.093 s, so the limit is
    // about 0.28 s rather than 0.08 s.
    return std::max (minimumStaleSeconds, kickBlocksBeforeStale * (double) slot.blockSeconds.get());
}

void SlotWatch::startWatching (const GroupRecord& group, int groupIndex) noexcept
{
    // slots already in the group start with the benefit of the doubt
    for (int s = 0; s < slotsPerGroup; ++s)
        seen[(size_t) s] = { group.slots[(size_t) s].refreshes.get(), 0.0 };
    watchedGroup = groupIndex;
}

std::uint32_t SlotWatch::update (const GroupRecord& group, int groupIndex, int n) noexcept
{
    if (groupIndex != watchedGroup)
        startWatching (group, groupIndex);

    const double elapsed = std::max (0, n) * secondsPerSample;
    std::uint32_t trusted = 0;
    for (int s = 0; s < slotsPerGroup; ++s)
    {
        const auto& slot = group.slots[(size_t) s];
        auto& watch = seen[(size_t) s];
        const auto refreshes = slot.refreshes.get();
        if (refreshes != watch.refreshes)
            watch = { refreshes, 0.0 };
        else
            watch.quietSeconds += elapsed;

        if (watch.quietSeconds <= staleAfterSeconds (slot))
            trusted |= 1u << s;
    }
    return trusted;
}
} // namespace kv3

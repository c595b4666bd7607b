#include "editor/FrameClock.h"

#include <algorithm>

namespace kv3
{
bool FrameClock::refreshArrived (double nowMs) noexcept
{
    const bool wasPacing = refreshesPace (nowMs);
    lastRefresh = nowMs;
    started = true;
    if (wasPacing && nowMs < nextDue - earliness)
        return false;
    // one period on from the frame due, so that early and late refreshes even out; a frame that came
    // late by more than that (a slow display, a busy message thread) starts the count anew
    nextDue = std::max (nextDue + periodMs, nowMs + periodMs - earliness);
    return true;
}

bool FrameClock::refreshesPace (double nowMs) const noexcept
{
    return started && nowMs - lastRefresh < refreshTimeoutMs;
}
} // namespace kv3

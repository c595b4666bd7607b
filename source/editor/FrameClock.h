#pragma once

namespace kv3
{
/** Paces the window's frames by the display's refreshes. A frame is due at a refresh once about a
    period has passed since the frame before, so the frames keep one per period on average at any
    refresh rate above it (on a 60 Hz display: every refresh), and each is painted at the refresh
    it was worked out at. The window's own timer is then only a watchdog: when refreshes stop coming
    (a host or a display that gives none), the timer paces the frames instead. */
class FrameClock
{
public:
    static constexpr int periodMs = 16;
    /** How long without a refresh before the timer takes over. */
    static constexpr double refreshTimeoutMs = 100.0;
    /** How often the watchdog looks while refreshes pace the frames. */
    static constexpr int watchdogMs = 250;

    /** A display refresh at this time: whether a frame is due. */
    bool refreshArrived (double nowMs) noexcept;
    /** Whether refreshes came recently enough to pace the frames. */
    bool refreshesPace (double nowMs) const noexcept;

private:
    // a refresh up to a quarter period early still takes the frame: the timing of refreshes wobbles
    static constexpr double earliness = periodMs / 4.0;
    bool started = false;
    double nextDue = 0.0, lastRefresh = 0.0;
};
} // namespace kv3

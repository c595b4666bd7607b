/*
 * Checks how FrameClock picks animation frames from display refreshes. refreshArrived(now) returns
 * whether a refresh at that time in ms takes a frame. refreshesPace(now) says whether refreshes
 * have come recently enough to drive the frames instead of a timer.
 */
#include "editor/FrameClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using kv3::FrameClock;

/** The times of the frames a clock takes from two seconds of refreshes at a rate, each refresh
    arriving up to a millisecond late (a busy message thread). */
std::vector<double> framesAt (double refreshHz)
{
    FrameClock clock;
    std::vector<double> frames;
    const double interval = 1000.0 / refreshHz;
    for (int i = 0; i * interval < 2000.0; ++i)
    {
        // Each refresh comes between 0 and 1 ms late, since 0.5 × (1 + sin) stays within [0, 1].
        const double now = i * interval + 0.5 * (1.0 + std::sin (i * 1.7));
        if (clock.refreshArrived (now))
            frames.push_back (now);
    }
    return frames;
}

TEST (FrameClock, KeepsOneFramePerPeriodAtAnyRefreshRateAboveIt)
{
    struct Case { double refreshHz, framesPerSecond; };
    // At 60 and 50 Hz every refresh is a frame; from 100 Hz up the rate caps at 62.5 a second, one
    // frame each 16 ms.
    for (const auto c : { Case { 60.0, 60.0 }, Case { 50.0, 50.0 }, Case { 100.0, 62.5 }, Case { 120.0, 62.5 },
                          Case { 144.0, 62.5 }, Case { 240.0, 62.5 } })
    {
        const auto frames = framesAt (c.refreshHz);
        EXPECT_NEAR ((double) frames.size() / 2.0, c.framesPerSecond, 1.5) << c.refreshHz << " Hz";
        for (size_t i = 1; i < frames.size(); ++i)
            ASSERT_LT (frames[i] - frames[i - 1], 2.0 * FrameClock::periodMs + 2.0) << c.refreshHz << " Hz: no frame skipped";
    }
}

TEST (FrameClock, AfterABusySpellTheFramesGoOnAtTheirRateWithoutCatchingUp)
{
    FrameClock clock;
    // Refreshes come every 10 ms up to 190 ms, then none arrive until 260 ms.
    for (double t = 0.0; t < 200.0; t += 10.0)
        clock.refreshArrived (t);
    EXPECT_TRUE (clock.refreshArrived (260.0)) << "the message thread was busy for 70 ms";
    int frames = 0;
    for (double t = 270.0; t < 370.0; t += 10.0)
        frames += clock.refreshArrived (t) ? 1 : 0;
    EXPECT_GE (frames, 5);
    // Ten refreshes from 270 to 360 ms must give 5 to 7 frames, the normal rate, not a burst to
    // make up the gap.
    EXPECT_LE (frames, 7) << "the frames missed are not made up at every refresh";
}

TEST (FrameClock, TheTimerPacesUntilRefreshesComeAndWhenTheyStop)
{
    FrameClock clock;
    // Before any refresh has arrived, the timer paces the frames.
    EXPECT_FALSE (clock.refreshesPace (0.0));
    clock.refreshArrived (0.0);
    EXPECT_TRUE (clock.refreshesPace (50.0));
    // Once no refresh has come for longer than refreshTimeoutMs, pacing returns to the timer.
    EXPECT_FALSE (clock.refreshesPace (FrameClock::refreshTimeoutMs + 1.0));
    EXPECT_TRUE (clock.refreshArrived (500.0)) << "the first refresh after a pause takes a frame";
}
} // namespace

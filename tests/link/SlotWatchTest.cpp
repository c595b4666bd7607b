#include "link/SlotWatch.h"

#include <gtest/gtest.h>

using namespace kv3;

namespace
{
/** One Kick publishing into slot 0 of a group record that a Bass instance watches. */
struct WatchedKick
{
    GroupRecord group;
    SlotWatch watch;
    double rate;

    explicit WatchedKick (double sampleRate) : rate (sampleRate)
    {
        watch.prepare (rate);
        group.slots[0].active = true;
        group.slots[0].level = 0.5f;
    }

    void kickBlock (int kickBlockSize) { group.slots[0].markRefreshed ((float) (kickBlockSize / rate)); }

    /** Runs the Bass for `seconds` of its own audio in blocks of `bassBlock`; true while slot 0 stayed trusted. */
    bool bassTrustsForAllOf (double seconds, int bassBlock)
    {
        bool trusted = true;
        for (int done = 0; done < (int) (seconds * rate); done += bassBlock)
            trusted = trusted && (watch.update (group, 0, bassBlock) & 1u) != 0;
        return trusted;
    }
};
} // namespace

struct StaleCase
{
    double rate;
    int kickBlock, bassBlock;
    double kickSilentSeconds;
    bool stillTrusted;
};

class SlotWatchStaleness : public testing::TestWithParam<StaleCase> {};

TEST_P (SlotWatchStaleness, TrustsAPlayingKickAndDropsAStoppedOne)
{
    const auto c = GetParam();
    WatchedKick kick (c.rate);
    kick.kickBlock (c.kickBlock);
    EXPECT_EQ (kick.bassTrustsForAllOf (c.kickSilentSeconds, c.bassBlock), c.stillTrusted);
}

INSTANTIATE_TEST_SUITE_P (Cases, SlotWatchStaleness, testing::Values (
    // a Kick at 512 samples refreshes every 11 ms: 70 ms without one is still a playing Kick
    StaleCase { 48000.0, 512, 512, 0.07, true },
    StaleCase { 48000.0, 512, 512, 0.10, false },
    StaleCase { 48000.0, 512, 32, 0.10, false },
    // a Kick at 4096 samples (93 ms between blocks at 44.1 kHz) next to a Bass at 64 samples:
    // two whole Kick blocks late is still not stale, three and a bit are
    StaleCase { 44100.0, 4096, 64, 0.19, true },
    StaleCase { 44100.0, 4096, 64, 0.30, false }));

TEST (SlotWatch, AStaleSlotIsTrustedAgainOnItsNextRefresh)
{
    WatchedKick kick (48000.0);
    kick.kickBlock (512);
    EXPECT_FALSE (kick.bassTrustsForAllOf (0.2, 512));
    kick.kickBlock (512);
    EXPECT_NE (kick.watch.update (kick.group, 0, 512) & 1u, 0u);
}

TEST (SlotWatch, MovingToAnotherGroupGivesItsSlotsAFreshStart)
{
    WatchedKick kick (48000.0);
    kick.kickBlock (512);
    EXPECT_FALSE (kick.bassTrustsForAllOf (0.2, 512));
    EXPECT_NE (kick.watch.update (kick.group, 2, 512) & 1u, 0u) << "watching group 3 now";
}

TEST (SlotWatch, AggregationLeavesUntrustedSlotsOut)
{
    GroupRecord group;
    for (int s = 0; s < 2; ++s)
    {
        group.slots[(size_t) s].active = true;
        group.slots[(size_t) s].level = 0.25f * (float) (s + 1);
        group.slots[(size_t) s].bands[7] = 0.1f * (float) (s + 1);
    }
    aggregateGroup (group, 0b01u);
    EXPECT_FLOAT_EQ (group.kickLevel.get(), 0.25f);
    EXPECT_FLOAT_EQ (group.kickBands[7].get(), 0.1f);
    aggregateGroup (group, 0u);
    EXPECT_EQ (group.kickLevel.get(), 0.0f);
    EXPECT_EQ (group.kickBands[7].get(), 0.0f);
}

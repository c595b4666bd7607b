/*
 * Tests the kv3 group bus: the registry that hands out one shared block, the four slots per group
 * that holders claim and release, the aggregation of active slots into group kick values, and the
 * band-to-bin map. Every test after the first builds its own InterPluginSharedData, so its slots
 * start empty.
 */
#include "link/GroupBus.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// The block lives while any handle holds it; once both handles are reset, the next acquire sees
// zeroed values. This holds only if nothing else in the process still holds a handle.
TEST (GroupBus, RegistryHandsOutOneBlockWhileHeldAndAFreshOneAfter)
{
    auto first = acquireSharedData();
    auto second = acquireSharedData();
    EXPECT_EQ (first, second);
    first->groups[2].kickLevel = 0.5f;
    first->groups[2].learnSerial = 7;
    first.reset();
    second.reset();

    auto fresh = acquireSharedData();
    EXPECT_EQ (fresh->groups[2].kickLevel.get(), 0.0f);
    EXPECT_EQ (fresh->groups[2].learnSerial.load(), 0);
}

// A fifth holder in the same group gets null and slot index -1, then takes slot 2 as soon as that
// slot is released.
TEST (GroupBus, FourSlotsPerGroupAndTheFifthKickWaits)
{
    InterPluginSharedData shared;
    SlotHolder holders[5];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE (holders[i].update (shared, 1), nullptr);
        EXPECT_EQ (holders[i].slotIndex(), i);
        EXPECT_EQ (holders[i].groupIndex(), 1);
    }
    EXPECT_EQ (holders[4].update (shared, 1), nullptr);
    EXPECT_EQ (holders[4].slotIndex(), -1);

    holders[2].release (shared);
    EXPECT_NE (holders[4].update (shared, 1), nullptr);
    EXPECT_EQ (holders[4].slotIndex(), 2);
}

// A single update to a new group releases the old slot and claims the new one in the same call,
// and the released slot's level and bands are cleared.
TEST (GroupBus, MovingGroupFreesTheOldSlotAndClaimsANewOneAtOnce)
{
    InterPluginSharedData shared;
    SlotHolder holder;
    auto* slot = holder.update (shared, 0);
    slot->level = 0.8f;
    slot->bands[10] = 0.3f;

    auto* moved = holder.update (shared, 2);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (holder.groupIndex(), 2);
    EXPECT_FALSE (shared.groups[0].slots[0].active.load());
    EXPECT_EQ (shared.groups[0].slots[0].level.get(), 0.0f) << "a released slot is zeroed";
    EXPECT_EQ (shared.groups[0].slots[0].bands[10].get(), 0.0f);
}

// Level and bands are each the maximum over active slots. Slot 2's stale 5.0 is ignored because no
// holder claimed it, and once every holder has released its slot the results fall to zero.
TEST (GroupBus, AggregateTakesTheLargestValuesOfActiveSlotsOnly)
{
    InterPluginSharedData shared;
    auto& group = shared.groups[0];
    SlotHolder a, b;
    a.update (shared, 0)->level = 0.3f;
    b.update (shared, 0)->level = 0.6f;
    group.slots[0].bands[5] = 0.9f;
    group.slots[1].bands[5] = 0.1f;
    group.slots[2].level = 5.0f; // stale value in an inactive slot

    aggregateGroup (group);
    EXPECT_FLOAT_EQ (group.kickLevel.get(), 0.6f);
    EXPECT_FLOAT_EQ (group.kickBands[5].get(), 0.9f);

    a.release (shared);
    b.release (shared);
    aggregateGroup (group);
    EXPECT_EQ (group.kickLevel.get(), 0.0f);
    EXPECT_EQ (group.kickBands[5].get(), 0.0f);
}

// The expected bins are fixed values for each rate: the lowest four bands all sit on bin 1, and
// band 255 moves to higher bins at 44.1 kHz than at 48 kHz.
TEST (GroupBus, BandMapMatchesKnownBins)
{
    BandMap map;
    map.compute (48000.0);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (map.firstBin[(size_t) b], 1) << b;
        EXPECT_EQ (map.lastBin[(size_t) b], 1) << b;
    }
    EXPECT_EQ (map.firstBin[128], 53);
    EXPECT_EQ (map.lastBin[128], 55);
    EXPECT_EQ (map.firstBin[255], 1661);
    EXPECT_EQ (map.lastBin[255], 1706);

    map.compute (44100.0);
    EXPECT_EQ (map.firstBin[255], 1808);
    EXPECT_EQ (map.lastBin[255], 1857);
}
} // namespace

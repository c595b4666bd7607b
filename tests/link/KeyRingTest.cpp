/*
 * Checks KeyRing, which stores KeyStep entries tagged with an owner claim and a step number, and
 * LinkedKey, which folds the timelines of a group's slots into a per-sample envelope and sub-block
 * band peaks. The TwoKicks fixture fills two slots with known steps and a run of positions, and
 * each test alters one thing before calling read. A read either yields the whole block or returns
 * false.
 */
#include "link/GroupBus.h"
#include "link/LinkedKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace
{
using namespace kv3;

// Every band is level times its index plus one, so a read can be checked against a single write:
// level 0.5 gives bands[5] = 3.0, as the first test expects.
KeyStep stepOf (float level, int begin = 0, int end = keyStepSamples)
{
    KeyStep s { begin, end, {} };
    s.values.level = level;
    for (size_t m = 0; m < s.values.bands.size(); ++m)
        s.values.bands[m] = level * (float) (m + 1);
    return s;
}

struct ReadCase
{
    const char* what;
    std::uint32_t owner;
    std::int64_t step;
    bool found;
};

TEST (KeyRing, FindsOnlyTheStepAndTheClaimThatWroteIt)
{
    auto ring = std::make_unique<KeyRing>();
    ring->write (3, 100, stepOf (0.5f, 4, 20));
    // A hit needs both the owner and the exact step, so a step one full ring length later must
    // miss even though it lands on the same entry.
    const ReadCase cases[] = {
        { "the step written", 3, 100, true },
        { "another holder's claim", 4, 100, false },
        { "the same entry one lap later", 3, 100 + keyRingSteps, false },
        { "a step never written", 3, 99, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KeyStep out;
        EXPECT_EQ (ring->read (c.owner, c.step, out), c.found);
        if (c.found)
        {
            EXPECT_EQ (out.begin, 4);
            EXPECT_EQ (out.end, 20);
            EXPECT_EQ (out.values.level, 0.5f);
            EXPECT_EQ (out.values.bands[5], 3.0f);
        }
    }
}

TEST (KeyRing, AReaderOnAnotherThreadNeverTakesHalfOfAWrite)
{
    // every write stores one number in every field; a read that mixes two writes shows two numbers
    auto ring = std::make_unique<KeyRing>();
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        // Counting wraps from 1000000 back to 1, and every value stays below 2^24, so the float
        // level converts back to the exact integer the end check needs.
        for (int i = 1; ! stop; i = i % 1000000 + 1)
            ring->write (1, 7, stepOf ((float) i, 0, 1 + i % keyStepSamples));
    });

    int consistent = 0, torn = 0;
    // Reads that find no step are skipped, so the loop stops only after a million successful
    // reads.
    while (consistent + torn < 1000000)
    {
        KeyStep out;
        if (! ring->read (1, 7, out))
            continue;
        // Each relation ties one field to the level of the same write.
        const bool whole = out.values.bands[0] == out.values.level && out.values.bands[5] == 6.0f * out.values.level
                        && out.end == 1 + (int) out.values.level % keyStepSamples;
        (whole ? consistent : torn)++;
    }
    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
}

/** Two Kicks in slots 0 and 2 of a group, publishing steps 10..13 with levels of their own. */
struct TwoKicks
{
    // Slot 0 gets levels 0.1 to 0.4 and slot 2 gets 0.2 to 0.8 over steps 10 to 13, both under
    // claim 1; positions start at the first sample of step 10 and advance one sample at a time.
    TwoKicks()
    {
        for (int s : { 0, 2 })
        {
            auto& slot = shared->groups[0].slots[(size_t) s];
            slot.active = true;
            slot.owner = 1u;
            for (std::int64_t step = 10; step < 14; ++step)
                slot.timeline.write (1, step, stepOf ((s == 0 ? 0.1f : 0.2f) * (float) (step - 9)));
        }
        key.prepare (256);
        for (int i = 0; i < 128; ++i)
            positions[i] = 10 * keyStepSamples + i;
    }

    std::unique_ptr<InterPluginSharedData> shared = std::make_unique<InterPluginSharedData>();
    LinkedKey key;
    std::int64_t positions[128];
};

TEST (LinkedKey, FoldsTheTrustedKicksStepByStepForTheAudioItDucks)
{
    TwoKicks kicks;
    ASSERT_TRUE (kicks.key.read (kicks.shared->groups[0], allSlots, kicks.positions, 128));
    // the louder Kick wins at every step, each sample gets its own step's level
    EXPECT_FLOAT_EQ (kicks.key.envelope()[0], 0.2f);
    EXPECT_FLOAT_EQ (kicks.key.envelope()[127], 0.8f);
    EXPECT_FLOAT_EQ (kicks.key.subBlockPeaks()[3][1], 0.8f * 2.0f);

    // a Kick the Bass no longer trusts drops out of the fold
    ASSERT_TRUE (kicks.key.read (kicks.shared->groups[0], 1u, kicks.positions, 128));
    // With mask 1u only slot 0 counts, so step 13 gives 0.4.
    EXPECT_FLOAT_EQ (kicks.key.envelope()[127], 0.4f);
}

TEST (LinkedKey, ABlockItCannotReadWholeIsLeftToTheBlockByBlockKey)
{
    const struct
    {
        const char* what;
        std::function<void (TwoKicks&)> change;
    } cases[] = {
        { "a trusted Kick has not published the last step yet", [] (TwoKicks& k) { k.positions[127] += keyStepSamples; } },
        { "the transport stopped within the block", [] (TwoKicks& k) { k.positions[64] = noTimelinePosition; } },
        { "a Kick covered only part of a step", [] (TwoKicks& k) {
              // Ending step 13 at sample 16 leaves the rest of that step uncovered.
              k.shared->groups[0].slots[2].timeline.write (1, 13, stepOf (0.8f, 0, 16)); } },
        { "a new Kick claimed the slot", [] (TwoKicks& k) { k.shared->groups[0].slots[0].owner = 2u; } },
        { "no Kick in the group", [] (TwoKicks& k) {
              for (auto& slot : k.shared->groups[0].slots)
                  slot.active = false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh fixture per case keeps each change on its own.
        TwoKicks kicks;
        c.change (kicks);
        EXPECT_FALSE (kicks.key.read (kicks.shared->groups[0], allSlots, kicks.positions, 128));
    }
}
} // namespace

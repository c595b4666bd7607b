// A Kick instance that is bypassed, deactivated or starts learning must not leave old kick data in its
// group's slot, where every Bass instance of the group would keep ducking under it.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kv3test::ProcessorHarness;

// A harness in the Kick role (role 0), prepared as it is built, with helpers that read back the
// group slot it holds.
struct KickInstance : ProcessorHarness
{
    KickInstance()
    {
        set ("role", 0.0f);
        prepare();
    }

    /** Long enough for the analyser to publish a spectrum. */
    void playKick() { run (kv3test::sine (60.0, 48000.0, 8192, 0.5f)); }

    // One bypassed callback on a cleared 512-sample stereo buffer; the tests look only at what it
    // leaves in the slot.
    void bypassOneBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlockBypassed (buffer, midi);
    }

    const kv3::KickSlot& slot() const
    {
        // Indexes the group's slots by the held index, so it may only be called once the instance
        // holds a slot (index 0 or more).
        return processor.getGroupRecord().slots[(size_t) processor.getHeldSlotIndex()];
    }

    // The largest published band value, starting from 0, so a result of 0 means no band is above
    // zero.
    float loudestBand() const
    {
        float highest = 0.0f;
        for (auto& band : slot().bands)
            highest = std::max (highest, band.get());
        return highest;
    }
};

TEST (KickLifecycle, BypassPublishesSilenceAndTheNextBlockPublishesAgain)
{
    KickInstance kick;
    kick.playKick();
    ASSERT_EQ (kick.processor.getHeldSlotIndex(), 0);
    ASSERT_GT (kick.slot().level.get(), 0.1f);
    ASSERT_GT (kick.loudestBand(), 0.01f);

    kick.bypassOneBlock();
    // Bypass zeroes both the level and every band, so Bass instances of the group stop ducking at
    // once.
    EXPECT_EQ (kick.slot().level.get(), 0.0f);
    EXPECT_EQ (kick.loudestBand(), 0.0f);
    EXPECT_EQ (kick.processor.getHeldSlotIndex(), 0) << "bypass keeps the slot";

    // A single normal 512-sample block is enough to republish, since the spectrum itself was kept.
    kick.run (kv3test::sine (60.0, 48000.0, 512, 0.5f));
    EXPECT_GT (kick.slot().level.get(), 0.1f);
    EXPECT_GT (kick.loudestBand(), 0.01f) << "the unchanged spectrum is published again";
}

TEST (KickLifecycle, ACallbackLongerThanPreparedIsTheTimeBetweenRefreshes)
{
    // prepared for 512 samples, called with 4096: the slot is refreshed in a burst once per callback
    KickInstance kick;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    kick.processor.processBlock (buffer, midi);
    ASSERT_GE (kick.processor.getHeldSlotIndex(), 0);
    // The published block time is that of the callback, 4096 / 48000 ≈ 85 ms, not the prepared 512
    // / 48000 ≈ 10.7 ms.
    EXPECT_FLOAT_EQ (kick.slot().blockSeconds.get(), 4096.0f / 48000.0f);

    kick.processor.processBlockBypassed (buffer, midi);
    // A bypassed callback leaves the block time as the last block set it.
    EXPECT_FLOAT_EQ (kick.slot().blockSeconds.get(), 4096.0f / 48000.0f);

    kick.run (kv3test::sine (60.0, 48000.0, 512, 0.5f));
    EXPECT_FLOAT_EQ (kick.slot().blockSeconds.get(), 512.0f / 48000.0f);
}

TEST (KickLifecycle, ReleasingResourcesFreesTheSlotAndTheNextBlockClaimsOne)
{
    KickInstance kick;
    kick.playKick();
    const auto& group = kick.processor.getGroupRecord();
    ASSERT_TRUE (group.slots[0].active.load());

    // Releasing hands the slot back: the index becomes −1, the slot is marked inactive and its
    // level is zeroed.
    kick.processor.releaseResources();
    EXPECT_EQ (kick.processor.getHeldSlotIndex(), -1);
    EXPECT_FALSE (group.slots[0].active.load());
    EXPECT_EQ (group.slots[0].level.get(), 0.0f);

    // Preparing does not claim a slot by itself; the block that follows does, and it takes the
    // freed slot 0.
    kick.prepare();
    kick.run (kv3test::sine (60.0, 48000.0, 512, 0.5f));
    EXPECT_EQ (kick.processor.getHeldSlotIndex(), 0);
    EXPECT_GT (kick.slot().level.get(), 0.1f);
}

TEST (KickLifecycle, StartingALearnPassClearsThePublishedBandsAtOnce)
{
    KickInstance kick;
    kick.playKick();
    ASSERT_GT (kick.loudestBand(), 0.01f);

    // Turning learn on clears the slot's bands in the very next block, while the level keeps being
    // measured.
    kick.set ("learn", 1.0f);
    kick.run (kv3test::sine (60.0, 48000.0, 512, 0.5f));
    EXPECT_EQ (kick.loudestBand(), 0.0f) << "the pass starts from empty spectra, and so does the group";
    EXPECT_GT (kick.slot().level.get(), 0.1f) << "the level is still measured every block";
}
} // namespace

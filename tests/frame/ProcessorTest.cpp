/*
 * Exercises the whole processor through the harness. It covers the Kick role as a bit-exact
 * pass-through that still publishes peaks, exact silence from a Bass, and latency reported by
 * role. It also checks bypass, the editor flag, publishing within a group, the decay of the held
 * kick level, and long callbacks split into pieces. The rest cover use before prepare, a mono bus,
 * repeated prepare, and a freed slot passing to a waiting Kick.
 */
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kv3test::ProcessorHarness;

// Switches off every on/off parameter these tests set; continuous parameters such as gravity keep
// their values.
void allSwitchesOff (ProcessorHarness& h)
{
    for (auto* id : { "autogain", "tp_safe", "hpf_on", "dyn_on", "learn" })
        h.set (id, 0.0f);
}

TEST (Processor, KickRoleLeavesEveryChannelBitIdentical)
{
    // Two main and two side-chain channels, so the buffer holds four channels.
    ProcessorHarness h (48000.0, 256, 2, 2);
    h.set ("role", 0.0f);
    h.prepare();
    juce::AudioBuffer<float> buffer (4, 256);
    // A fixed seed, so the noise is the same on every run.
    juce::Random random (1);
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    // Each block processes the previous output, so any change at all would show against the
    // original.
    for (int block = 0; block < 4; ++block)
    {
        h.processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
    }
    // The output peak is the larger of the two main channels' magnitudes; the side-chain channels
    // 2 and 3 do not count.
    EXPECT_FLOAT_EQ (h.processor.getDisplayFeed().outputPeak.get(), original.getMagnitude (0, 0, 256) > original.getMagnitude (1, 0, 256)
                                                                        ? original.getMagnitude (0, 0, 256) : original.getMagnitude (1, 0, 256));
    EXPECT_EQ (h.processor.getDisplayFeed().keyPeak.get(), 0.0f);
}

TEST (Processor, BassFedSilenceWithEverySwitchOffOutputsExactSilence)
{
    ProcessorHarness h;
    allSwitchesOff (h);
    // A non-zero tilt on silent input must still give exact zeros.
    h.set ("gravity", 20.0f);
    h.prepare();
    const auto out = h.run (std::vector<float> (48000, 0.0f));
    for (float s : out)
        ASSERT_EQ (s, 0.0f);
}

TEST (Processor, ReportsTheOversamplerLatencyForBassAndZeroForKick)
{
    ProcessorHarness h;
    h.prepare();
    EXPECT_EQ (h.processor.getLatencySamples(), h.processor.getOversamplingLatency());
    EXPECT_EQ (h.processor.getOversamplingLatency(), 4);
    h.set ("role", 0.0f);
    // Role changes take effect at the next block, which is when the reported latency follows them.
    h.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (h.processor.getLatencySamples(), 0);
    h.set ("role", 1.0f);
    h.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (h.processor.getLatencySamples(), 4);
}

TEST (Processor, BypassedBassDelaysByItsLatencyAndBypassedKickPassesThrough)
{
    for (float role : { 1.0f, 0.0f })
    {
        ProcessorHarness h;
        h.set ("role", role);
        h.prepare();
        const auto x = kv3test::sine (440.0, 48000.0, 512, 0.5f);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.copyFrom (0, 0, x.data(), 512);
        buffer.copyFrom (1, 0, x.data(), 512);
        juce::MidiBuffer midi;
        h.processor.processBlockBypassed (buffer, midi);
        const int latency = h.processor.getLatencySamples();
        // A bypassed Bass still delays by its 4 samples, so its timing matches the latency it
        // reports; a Kick reports 0 and passes straight through.
        EXPECT_EQ (latency, role > 0.5f ? 4 : 0);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (1, i), i >= latency ? x[(size_t) (i - latency)] : 0.0f) << i;
    }
}

TEST (Processor, EditorFlagFollowsTheEditorsLifetime)
{
    ProcessorHarness h;
    EXPECT_FALSE (h.processor.isEditorOpen());
    // Creating the editor sets the flag, and destroying it clears the flag.
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
    EXPECT_TRUE (h.processor.isEditorOpen());
    editor.reset();
    EXPECT_FALSE (h.processor.isEditorOpen());
}

TEST (Processor, KickInstancePublishesToBassInstancesOfItsGroupOnly)
{
    ProcessorHarness kick, bass, elsewhere;
    kick.set ("role", 0.0f);
    elsewhere.set ("group", 2.0f);
    for (auto* h : { &kick, &bass, &elsewhere })
        h->prepare();

    // The Kick runs first, so the Bass already reads its level in the same round.
    kick.run (kv3test::sine (60.0, 48000.0, 512, 0.5f));
    bass.run (std::vector<float> (512, 0.0f));
    elsewhere.run (std::vector<float> (512, 0.0f));
    EXPECT_GT (bass.processor.getGroupRecord().kickLevel.get(), 0.05f);
    EXPECT_GT (bass.processor.getDisplayFeed().kickLevelHold.get(), 0.05f);
    EXPECT_EQ (elsewhere.processor.getGroupRecord().kickLevel.get(), 0.0f);
    EXPECT_EQ (kick.processor.getHeldSlotIndex(), 0);

    kick.set ("role", 1.0f);
    kick.run (std::vector<float> (512, 0.0f));
    EXPECT_EQ (kick.processor.getHeldSlotIndex(), -1) << "a Kick that becomes a Bass gives up its slot";
}

TEST (Processor, KickLevelHoldFallsToOneOverEInOneSecond)
{
    ProcessorHarness bass (48000.0, 1024);
    bass.prepare();
    {
        ProcessorHarness kick (48000.0, 1024);
        kick.set ("role", 0.0f);
        kick.prepare();
        kick.run (kv3test::sine (60.0, 48000.0, 1024, 0.5f));
        bass.run (std::vector<float> (1024, 0.0f));
    }
    const float start = bass.processor.getDisplayFeed().kickLevelHold.get();
    // 47 × 1024 = 48128 samples ≈ 1.003 s, so the held value should fall to e^(−1.003) ≈ 0.367 of
    // its start.
    bass.run (std::vector<float> (1024 * 47, 0.0f));
    EXPECT_NEAR (bass.processor.getDisplayFeed().kickLevelHold.get() / start, std::exp (-47.0 * 1024 / 48000.0), 1e-3);
}

TEST (Processor, BlocksLongerThanPreparedAreProcessedInPieces)
{
    ProcessorHarness prepared (48000.0, 64), reference (48000.0, 64);
    for (auto* h : { &prepared, &reference })
    {
        h->set ("gravity", 12.0f);
        h->prepare();
    }
    const auto x = kv3test::sine (80.0, 48000.0, 256, 0.5f);
    const auto expected = reference.run (x);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.copyFrom (0, 0, x.data(), 256);
    buffer.copyFrom (1, 0, x.data(), 256);
    juce::MidiBuffer midi;
    // One 256-sample callback, four times the prepared 64, must match the reference to float
    // tolerance.
    prepared.processor.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (buffer.getSample (0, i), expected[(size_t) i]) << i;
}

TEST (Processor, BlockBeforePrepareLeavesAudioUnchanged)
{
    KV3AudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    // Never prepared: neither a normal nor a bypassed block may touch the buffer.
    processor.processBlock (buffer, midi);
    processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.5f);
}

TEST (Processor, MonoBusIsProcessed)
{
    ProcessorHarness h (48000.0, 256, 1);
    h.prepare();
    EXPECT_EQ (h.mainChannels(), 1);
    const auto out = h.run (kv3test::sine (100.0, 48000.0, 2048, 0.5f));
    EXPECT_GT (kv3test::peakOf (out), 0.3f);
}
TEST (Processor, PreparingTwiceEqualsPreparingOnce)
{
    ProcessorHarness once, twice;
    for (auto* h : { &once, &twice })
    {
        h->set ("gravity", 10.0f);
        h->set ("hpf_on", 1.0f);
        h->set ("dyn_on", 1.0f);
        h->prepare();
        h->run (kv3test::sine (90.0, 48000.0, 4096, 0.7f)); // leave some state behind
    }
    // Preparing resets all processing state, so one prepare and two give identical output.
    once.prepare();
    twice.prepare();
    twice.prepare();
    const auto x = kv3test::sine (70.0, 48000.0, 4096, 0.5f);
    EXPECT_EQ (once.run (x), twice.run (x));
}

TEST (Processor, DestroyingAKickFreesItsSlotForTheNextKick)
{
    auto first = std::make_unique<ProcessorHarness>();
    first->set ("role", 0.0f);
    first->prepare();
    first->run (std::vector<float> (512, 0.1f));
    // These three Kicks and the first fill group 1's four slots.
    ProcessorHarness waiting[3];
    for (auto& h : waiting)
    {
        h.set ("role", 0.0f);
        h.prepare();
        h.run (std::vector<float> (512, 0.1f));
    }
    ProcessorHarness fifth;
    fifth.set ("role", 0.0f);
    fifth.prepare();
    fifth.run (std::vector<float> (512, 0.1f));
    EXPECT_EQ (fifth.processor.getHeldSlotIndex(), -1) << "four slots per group";

    first.reset();
    // The first Kick's slot is freed when it is destroyed, and the waiting Kick claims it on its
    // next block.
    fifth.run (std::vector<float> (512, 0.1f));
    EXPECT_EQ (fifth.processor.getHeldSlotIndex(), 0);
}
} // namespace

/*
 * Drives the learn feature through the whole processor. A Kick pass settles a detection frequency
 * once enough analysis frames of non-silent audio arrive, and a Bass pass makes the Kicks of its
 * own group learn too. The Bass pass also learns a level, a kick reference and a polarity, which
 * its saved state keeps. takeLearnResult reports each completion once, and 150 Hz is the detection
 * value before anything is learned.
 */
#include "support/KickFrequencyReference.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using kv3test::ProcessorHarness;

constexpr double rate = 48000.0;
constexpr int block = 1024;

// A sine lasting `s` seconds at the fixed rate, 100 Hz and amplitude 0.5 unless given.
std::vector<float> seconds (double s, double frequency = 100.0, float amplitude = 0.5f)
{
    return kv3test::sine (frequency, rate, (int) (s * rate), amplitude);
}

struct KickInstance : ProcessorHarness
{
    // Kick role in the given group, prepared for 1024-sample blocks.
    explicit KickInstance (float group = 1.0f) : ProcessorHarness (rate, block)
    {
        set ("role", 0.0f);
        set ("group", group);
        prepare();
    }
};

TEST (LearnProcessor, KickPassFindsTheKickFrequencyAfterFiveSecondsOfAudio)
{
    KickInstance kick;
    kick.set ("learn", 1.0f);
    // the first frame needs 4096 samples, each further frame 1024: 234 frames fall short of 5 s
    const auto tone = kv3test::sine (110.0, rate, 4096 + 234 * 1024, 0.5f);
    // All but the last 1024 samples, which is 234 frames. At 1024 samples a frame, 234 frames are
    // 239616 samples, just under the 240000 of 5 s, while 235 reach 240640.
    kick.run ({ tone.begin(), tone.end() - 1024 });
    EXPECT_EQ (kick.processor.getLearnAnalyser().activeFrames(), 234);
    EXPECT_FALSE (kick.processor.takeLearnResult());
    // No result yet, so the detection frequency still holds its starting 150 Hz.
    EXPECT_EQ (kick.processor.getLearnedValues().detectHz.get(), 150.0f);

    kick.run ({ tone.end() - 1024, tone.end() });
    EXPECT_EQ (kick.processor.getLearnAnalyser().activeFrames(), 235);
    EXPECT_TRUE (kick.processor.takeLearnResult());
    EXPECT_FALSE (kick.processor.takeLearnResult()) << "taken once per completion";
    EXPECT_NEAR (kick.processor.getLearnedValues().detectHz.get(), kv3test::referenceKickFrequency (tone, rate).hz, 1e-3)
        << "the upper edge of the 110 Hz lobe, a bin above its strongest one";
}

TEST (LearnProcessor, SilenceNeverCompletesAndSwitchingOffMidPassChangesNothing)
{
    KickInstance kick;
    kick.set ("learn", 1.0f);
    // Seven seconds of silence are well past the five needed, yet no pass completes.
    kick.run (std::vector<float> ((size_t) rate * 7, 0.0f));
    EXPECT_FALSE (kick.processor.takeLearnResult());

    kick.run (seconds (3.0, 60.0));
    kick.set ("learn", 0.0f);
    kick.run (seconds (4.0, 60.0));
    // Three seconds with learn on, then four with it off: the pass neither completes nor changes
    // the learned value.
    EXPECT_FALSE (kick.processor.takeLearnResult());
    EXPECT_EQ (kick.processor.getLearnedValues().detectHz.get(), 150.0f);
}

TEST (LearnProcessor, BassPassMakesTheKicksOfItsOwnGroupLearn)
{
    // Default parameters make this a Bass in group 1, with no side chain.
    ProcessorHarness bass (rate, block);
    bass.prepare();
    KickInstance sameGroup (1.0f), otherGroup (2.0f);

    bass.set ("learn", 1.0f);
    const auto kickSignal = seconds (6.0, 60.0, 0.6f);
    const auto bassSignal = seconds (6.0, 110.0, 0.3f);
    // Block by block and in this order, so each Kick has published before the Bass reads its group
    // in the same block.
    for (size_t start = 0; start < kickSignal.size(); start += block)
    {
        const auto end = std::min (kickSignal.size(), start + (size_t) block);
        std::vector<float> k (kickSignal.begin() + (long) start, kickSignal.begin() + (long) end);
        std::vector<float> b (bassSignal.begin() + (long) start, bassSignal.begin() + (long) end);
        sameGroup.run (k);
        otherGroup.run (k);
        bass.run (b);
    }

    EXPECT_TRUE (sameGroup.processor.takeLearnResult());
    EXPECT_NE (sameGroup.processor.getLearnedValues().detectHz.get(), 150.0f);
    // The group 2 Kick heard the same audio but learned nothing, because the Bass pass reaches
    // only its own group.
    EXPECT_FALSE (otherGroup.processor.takeLearnResult());
    EXPECT_EQ (otherGroup.processor.getLearnedValues().detectHz.get(), 150.0f);

    EXPECT_TRUE (bass.processor.takeLearnResult());
    const auto& learned = bass.processor.getLearnedValues();
    EXPECT_TRUE (learned.agLearned.get());
    // A 0.3-amplitude sine has RMS 0.3 / √2 ≈ 0.212, which is about −13.5 dB.
    EXPECT_NEAR (learned.agRmsDb.get(), 20.0f * std::log10 (0.3f / std::sqrt (2.0f)), 0.5f);
    EXPECT_GT (learned.agKick.get(), 0.3f) << "the group's kick was the key";
    EXPECT_EQ (learned.phasePolarity.get(), 1.0f) << "the group key carries no waveform to correlate";
    EXPECT_EQ (bass.processor.getParameterTree().getRawParameterValue ("gravity")->load(), 0.0f)
        << "without an editor no parameter changes";

    const auto settings = bass.processor.computeLearnSettings();
    EXPECT_TRUE (settings.hasKickReference);
}

TEST (LearnProcessor, KickRunningAgainstTheBassFlipsThePolarityWhichSurvivesTheState)
{
    // Two main channels plus a side-chain input, running with auto-gain and the true-peak ceiling
    // switched off.
    ProcessorHarness bass (rate, block, 2, 1);
    for (auto* id : { "autogain", "tp_safe" })
        bass.set (id, 0.0f);
    bass.prepare();
    bass.set ("learn", 1.0f);
    const auto bassSignal = seconds (5.5, 60.0, 0.4f);
    // The side-chain kick is the exact inverse of the bass, which the pass should read as running
    // against it.
    auto against = bassSignal;
    for (auto& s : against)
        s = -s;
    bass.run (bassSignal, against);
    EXPECT_TRUE (bass.processor.takeLearnResult());
    EXPECT_EQ (bass.processor.getLearnedValues().phasePolarity.get(), -1.0f);

    bass.set ("learn", 0.0f);
    const auto out = bass.run (seconds (0.5, 60.0, 0.4f));
    const auto in = seconds (0.5, 60.0, 0.4f);
    // after the 15 ms crossfade the output is the inverted input, delayed by the oversampler
    const int latency = bass.processor.getLatencySamples();
    double correlation = 0.0;
    // Starting at 4800 samples (100 ms) skips the 720-sample crossfade. A negative sum of in[i] ×
    // out[i + latency] means the output is inverted.
    for (size_t i = 4800; i + (size_t) latency < out.size(); ++i)
        correlation += (double) in[i] * out[i + (size_t) latency];
    EXPECT_LT (correlation, 0.0);

    juce::MemoryBlock state;
    bass.processor.getStateInformation (state);
    // A fresh harness, never prepared; only the restored state can carry the learned values into
    // it.
    ProcessorHarness reloaded;
    reloaded.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reloaded.processor.getLearnedValues().phasePolarity.get(), -1.0f);
    EXPECT_TRUE (reloaded.processor.getLearnedValues().agLearned.get());
    EXPECT_EQ (reloaded.processor.getLearnedValues().agRmsDb.get(), bass.processor.getLearnedValues().agRmsDb.get());
}

TEST (LearnProcessor, SideChainKickInPhaseKeepsPositivePolarity)
{
    ProcessorHarness bass (rate, block, 2, 1);
    bass.prepare();
    bass.set ("learn", 1.0f);
    const auto x = seconds (5.5, 60.0, 0.4f);
    bass.run (x, x);
    EXPECT_TRUE (bass.processor.takeLearnResult());
    EXPECT_EQ (bass.processor.getLearnedValues().phasePolarity.get(), 1.0f);
}

TEST (LearnProcessor, OpenEditorKeepsTheBassSpectraLiveWithoutLearning)
{
    ProcessorHarness bass (rate, block);
    bass.prepare();
    bass.run (seconds (0.5));
    // With the editor closed and learn off, the spectrum is not updated.
    EXPECT_EQ (bass.processor.getLearnAnalyser().inputSpectrum()[9].get(), 0.0f);
    bass.processor.setEditorOpen (true);
    bass.run (seconds (0.5));
    EXPECT_GT (bass.processor.getLearnAnalyser().inputSpectrum()[9].get(), 0.01f) << "bin 9 is 105 Hz";
    // The live spectrum is not a learn pass: no frames are counted.
    EXPECT_EQ (bass.processor.getLearnAnalyser().activeFrames(), 0);
}

TEST (LearnProcessor, CompletionRepeatsWhileLearnStaysOnAndIsTakenAsOne)
{
    KickInstance kick;
    kick.set ("learn", 1.0f);
    kick.run (seconds (5.5));
    // The pass completes within these six seconds, and the flag is taken once.
    kick.run (seconds (0.5));
    EXPECT_TRUE (kick.processor.takeLearnResult());
    EXPECT_FALSE (kick.processor.takeLearnResult());
    kick.run (seconds (0.1));
    EXPECT_TRUE (kick.processor.takeLearnResult()) << "the learn switch is still on";
}
} // namespace

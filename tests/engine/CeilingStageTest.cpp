/*
 * Checks the ceiling stage in two ways: the static shape function's soft knee, and whole runs of a
 * hot sine. For the runs, runCeiling builds a fresh stage, prepares it, then processes 512-sample
 * blocks in order. Every channel gets the same mono input, and only channel 0 is kept. The run
 * tests check the peak against the ceiling and the latency left when the stage is off. A last test
 * checks how prepare treats a zero channel count.
 */
#include "engine/CeilingStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

TEST (CeilingStage, KneeCurveBendsAboveSeventyPercentOfTheCeiling)
{
    // The cases pass values up to the knee (0.7 of the ceiling) unchanged. Above it they expect
    // the knee plus 0.3 times tanh of the excess in units of 0.3: input 1 has excess 0.3, giving
    // 0.7 + 0.3·tanh(1) ≈ 0.9285. Negative input mirrors this, and input 100 saturates at the
    // ceiling.
    const struct { float in, ceiling, expected; } cases[] = {
        { 1.0f, 1.0f, 0.7f + 0.3f * std::tanh (1.0f) }, // ~0.9285
        { -1.0f, 1.0f, -(0.7f + 0.3f * std::tanh (1.0f)) },
        { 0.69f, 1.0f, 0.69f },
        { 0.7f, 1.0f, 0.7f },
        { 100.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CeilingStage::shape (c.in, c.ceiling, 0.7f * c.ceiling), c.expected, 1e-5) << c.in;
    EXPECT_NEAR (CeilingStage::shape (1.0f, 1.0f, 0.7f), 0.9285f, 1e-4);
    // A ceiling near −0.5 dB with its knee at 0.7 of it must hold even for an input of a million,
    // within 1e-6.
    EXPECT_LT (CeilingStage::shape (1e6f, 0.94406f, 0.66084f), 0.94406f + 1e-6f);
}

struct CeilingRun
{
    std::vector<float> out;
    int latency;
};

CeilingRun runCeiling (const std::vector<float>& in, bool on, float ceilingDb, int channels = 2)
{
    CeilingStage stage;
    const int block = 512;
    stage.prepare (channels, block);
    juce::AudioBuffer<float> buffer (channels, block);
    // The latency is read once, straight after prepare and before any block runs.
    CeilingRun run { {}, stage.latencySamples() };
    // Only whole blocks are processed, and a trailing remainder is dropped: 48000 samples give 93
    // blocks, or 47 616 samples.
    for (size_t start = 0; start + block <= in.size(); start += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, block);
        stage.process (buffer, channels, block, on, ceilingDb);
        run.out.insert (run.out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return run;
}

TEST (CeilingStage, HotSignalStaysUnderTheCeilingWithinTheOversamplerRipple)
{
    const auto hot = kv3test::sine (997.0, 48000.0, 48000, 1.6f);
    for (float ceilingDb : { 0.0f, -0.5f, -3.0f })
    {
        const auto run = runCeiling (hot, true, ceilingDb);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        // The 0.03 allowance covers the oversampler's overshoot. The lower bound of 0.9 × ceiling
        // catches a stage that attenuates far more than the knee does.
        EXPECT_LT (kv3test::peakOf (run.out), ceiling + 0.03f) << ceilingDb;
        EXPECT_GT (kv3test::peakOf (run.out), 0.9f * ceiling) << ceilingDb;
    }
}

TEST (CeilingStage, OffStillCarriesTheOversamplerAndItsLatency)
{
    const auto x = kv3test::sine (1000.0, 48000.0, 48000, 1.5f);
    const auto run = runCeiling (x, false, 0.0f);
    EXPECT_EQ (run.latency, 4);
    EXPECT_GT (kv3test::peakOf (run.out), 1.45f) << "nothing is clipped";
    // Output must lag the input by exactly the reported 4 samples, searched over up to 16 samples
    // of lag.
    EXPECT_EQ (kv3test::lagOf (x, run.out, 16), run.latency);
}

TEST (CeilingStage, MonoRunsAOneChannelOversampler)
{
    CeilingStage stage;
    stage.prepare (1, 256);
    EXPECT_EQ (stage.preparedChannels(), 1);
    // A zero channel count must leave the earlier one-channel preparation in place.
    stage.prepare (0, 256);
    EXPECT_EQ (stage.preparedChannels(), 1);
}
} // namespace

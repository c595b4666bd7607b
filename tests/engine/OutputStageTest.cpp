/*
 * Tests the output stage's block protocol: beginBlock with a gain in decibels, then applyGain or
 * applyPolarity on each channel, then endBlock. The first block starts at its own gain, and later
 * blocks ramp linearly from the previous gain. Gains of −100 dB or lower must give exact silence,
 * and a polarity flip must follow a one-pole glide.
 */
#include "engine/OutputStage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace kv3;

TEST (OutputStage, FirstBlockStartsAtItsGainAndLaterOnesRampLinearlyFromThePreviousGain)
{
    // nothing came out before the first block, so it has nothing to ramp from: whatever the block
    // length, the output starts at its gain
    OutputStage stage;
    stage.prepare (48000.0, 1.0f);
    const float g1 = std::pow (10.0f, -6.0f / 20.0f);
    stage.beginBlock (-6.0f);
    std::vector<float> x (4, 1.0f);
    stage.applyGain (x.data(), 4);
    stage.endBlock();
    for (float s : x)
        EXPECT_FLOAT_EQ (s, g1);

    stage.beginBlock (0.0f);
    x.assign (4, 1.0f);
    stage.applyGain (x.data(), 4);
    stage.endBlock();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (x[(size_t) i], g1 + (float) i * (1.0f - g1) / 4.0f);
    EXPECT_FLOAT_EQ (stage.gainNow(), 1.0f);
}

TEST (OutputStage, MinusHundredDecibelsOrBelowIsExactSilence)
{
    for (float dB : { -100.0f, -148.0f })
    {
        OutputStage stage;
        stage.prepare (48000.0, 1.0f);
        // The first block at this level sets the gain, so the second block has no ramp and must be
        // exactly zero.
        stage.beginBlock (dB);
        stage.endBlock();
        stage.beginBlock (dB);
        std::vector<float> x (8, 1.0f);
        stage.applyGain (x.data(), 8);
        for (float s : x)
            EXPECT_EQ (s, 0.0f) << dB;
    }
}

TEST (OutputStage, PolarityFlipPassesThroughZeroAlongTheOnePoleCurve)
{
    const double rate = 48000.0;
    OutputStage stage;
    stage.prepare (rate, 1.0f);
    stage.beginBlock (0.0f);
    std::vector<float> x (2000, 1.0f);
    stage.applyPolarity (x.data(), (int) x.size(), -1.0f);
    stage.endBlock();
    const double a = std::exp (-1.0 / (rate * 0.015));
    for (int k : { 1, 100, 500, 1999 })
        EXPECT_NEAR (x[(size_t) k], 1.0 - 2.0 * (1.0 - std::pow (a, k + 1)), 1e-4) << k;
    EXPECT_GT (x[0], 0.99f);
    EXPECT_LT (x.back(), -0.85f);
}
} // namespace

/*
 * Checks a switchable high-pass stage. When off it must leave samples bit for bit, and when on it
 * must be 3 dB down at its corner. Switching between the two crossfades along an exponential whose
 * state moves once per block. Each test calls prepare, passing the rate, a block length, the
 * starting switch state and the corner, before process, which takes the switch state on every
 * call.
 */
#include "engine/SubCutStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

TEST (SubCutStage, OffIsAnExactPassThrough)
{
    SubCutStage stage;
    stage.prepare (48000.0, 4800, false, 80.0f);
    // 30 Hz lies well below the 80 Hz corner, so any filtering at all would change these samples;
    // exact equality proves the stage is skipped.
    auto x = kv3test::sine (30.0, 48000.0, 4800, 0.8f);
    const auto original = x;
    float* channels[] = { x.data() };
    stage.process (channels, 1, (int) x.size(), false);
    EXPECT_EQ (x, original);
}

TEST (SubCutStage, OnCutsTheCornerByThreeDecibels)
{
    SubCutStage stage;
    stage.prepare (48000.0, 48000, true, 100.0f);
    auto x = kv3test::sine (100.0, 48000.0, 48000);
    float* channels[] = { x.data() };
    stage.process (channels, 1, (int) x.size(), true);
    EXPECT_NEAR (kv3test::toDb (kv3test::magnitudeAt (x, 100.0, 48000.0, 24000)), -3.0, 0.1);
}

TEST (SubCutStage, SwitchingFadesOverFifteenMillisecondsWithoutSteps)
{
    const double rate = 48000.0;
    SubCutStage stage;
    stage.prepare (rate, 64, false, 100.0f);
    // a constant input: the high-pass output decays to 0, so the fade itself is the only change
    std::vector<float> x (4800, 0.5f);
    const int block = 64;
    bool on = false;
    float previous = 0.5f, largestStep = 0.0f;
    for (int start = 0; start < (int) x.size(); start += block)
    {
        // Blocks 0, 3, 6 and so on are off and the rest on, so the switch flips every 64 or 128
        // samples, far faster than the fade settles.
        on = (start / block) % 3 != 0; // toggles every few milliseconds
        float* channels[] = { x.data() + start };
        stage.process (channels, 1, block, on);
        for (int i = start; i < start + block; ++i)
        {
            largestStep = std::max (largestStep, std::abs (x[(size_t) i] - previous));
            previous = x[(size_t) i];
        }
    }
    // An unsmoothed switch would jump by up to the 0.5 input at once.
    EXPECT_LT (largestStep, 0.01f);

    SubCutStage fade;
    fade.prepare (rate, 720, false, 100.0f);
    // 0.015 × 48000 = 720 samples, exactly one fade time constant.
    std::vector<float> silence ((size_t) (rate * 0.015), 0.0f);
    float* channels[] = { silence.data() };
    fade.process (channels, 1, (int) silence.size(), true);
    EXPECT_NEAR (fade.currentMix(), 1.0 - std::exp (-1.0), 0.001) << "one time constant after switching on";
}

TEST (SubCutStage, EveryChannelOfABlockStartsFromTheSameMix)
{
    SubCutStage stage;
    stage.prepare (48000.0, 256, false, 100.0f);
    std::vector<float> left (256, 1.0f), right (256, 1.0f);
    float* channels[] = { left.data(), right.data() };
    stage.process (channels, 2, 256, true);
    EXPECT_EQ (left, right);
    // 1 − e^(−256/720) ≈ 0.299; stepping once per channel would give 1 − e^(−512/720) ≈ 0.509 and
    // a right channel unlike the left.
    EXPECT_NEAR (stage.currentMix(), 1.0 - std::exp (-256.0 / 720.0), 1e-4) << "the fade moves on once per block, not per channel";
}
} // namespace

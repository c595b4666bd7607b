/*
 * Tests the auto gain. computeAutoGainDb turns learned values (a kick level, an RMS level and an
 * energy spectrum in 24 bands) and equaliser settings into a gain in dB. captureAutoGainData fills
 * those learned values from one block's analysis, and AutoGainCache must return the same result as
 * a fresh computation. The learn helper writes the learned values directly, so a case can put all
 * its energy in one band or in none.
 */
#include "engine/AutoGain.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// An energyBand below zero leaves every band at zero, which stands for a spectrum with no energy.
void learn (LearnedValues& learned, float kick, float rmsDb, int energyBand)
{
    learned.agLearned = true;
    learned.agKick = kick;
    learned.agRmsDb = rmsDb;
    for (auto& band : learned.agBands)
        band = 0.0f;
    if (energyBand >= 0)
        learned.agBands[(size_t) energyBand] = 1.0f;
}

TEST (AutoGain, TargetsEightDecibelsUnderTheKickOrKeepsTheLearnedLevel)
{
    // The expected gain is 20·log10(kick) - 8 dB, less the learned RMS level. Kick 0.5 at -20 dB
    // RMS gives -6.02 - 8 + 20 ≈ 5.98 dB. Kick 1 at -40 dB RMS would ask for 32 dB and is held at
    // 18.
    const struct { float kick, rmsDb; float gravity; int band; float expected; } cases[] = {
        { 0.5f, -20.0f, 0.0f, 10, 20.0f * std::log10 (0.5f) - 8.0f + 20.0f }, // ~5.98
        { 1.0f, -40.0f, 0.0f, 10, 18.0f },                                     // 32 dB clamped
        { 0.0f, -20.0f, 0.0f, 10, 0.0f },                                      // no kick, flat
        { 0.5f, -20.0f, 12.0f, -1, 20.0f * std::log10 (0.5f) - 8.0f + 20.0f }, // no bands: no loudness change
    };
    for (const auto& c : cases)
    {
        LearnedValues learned;
        learn (learned, c.kick, c.rmsDb, c.band);
        EqualiserSettings eq;
        eq.gravity = c.gravity;
        EXPECT_NEAR (computeAutoGainDb (learned, 48000.0, eq), c.expected, 0.01) << c.kick << " " << c.rmsDb;
    }
}

TEST (AutoGain, NothingLearnedMeansZero)
{
    LearnedValues learned;
    learned.agKick = 1.0f;
    learned.agRmsDb = -40.0f;
    EqualiserSettings eq;
    eq.gravity = 30.0f;
    EXPECT_EQ (computeAutoGainDb (learned, 48000.0, eq), 0.0f);
}

TEST (AutoGain, MakesUpWhatTheTiltTakesAwayFromTheLearnedSpectrum)
{
    EqualiserSettings flat, tilted;
    tilted.gravity = 12.0f;
    tilted.pivot = 500.0f;

    LearnedValues low; // all energy around 24 Hz, far below the pivot
    learn (low, 0.5f, -20.0f, 1);
    // 12 dB of gravity about 500 Hz lowers the energy near 24 Hz by about 6 dB, and the gain makes
    // that back. Taking the difference from the flat setting separates this part from the kick
    // target.
    EXPECT_NEAR (computeAutoGainDb (low, 48000.0, tilted) - computeAutoGainDb (low, 48000.0, flat), 6.0, 0.2);

    LearnedValues noKick;
    learn (noKick, 0.0f, -20.0f, 1);
    EXPECT_NEAR (computeAutoGainDb (noKick, 48000.0, tilted), 6.0, 0.2) << "only the tilt's loudness change is cancelled";

    tilted.pivot = 20.0f;
    LearnedValues high; // energy around 1.6 kHz, far above the pivot
    learn (high, 0.5f, -20.0f, 23);
    // With the pivot at 20 Hz the tilt raises the energy at 1.6 kHz, so the gain drops by about 6
    // dB.
    EXPECT_NEAR (computeAutoGainDb (high, 48000.0, tilted) - computeAutoGainDb (high, 48000.0, flat), -6.0, 0.2);
}

TEST (AutoGain, SubCutCountsOnlyWhenSwitchedOn)
{
    LearnedValues learned;
    learn (learned, 0.0f, -20.0f, 0); // energy around 20 Hz
    EqualiserSettings eq;
    eq.hpfFreq = 100.0f;
    // A 100 Hz sub cut against energy at 20 Hz adds make-up gain, here over 10 dB, only once hpfOn
    // is set.
    EXPECT_NEAR (computeAutoGainDb (learned, 48000.0, eq), 0.0, 1e-4);
    eq.hpfOn = true;
    EXPECT_GT (computeAutoGainDb (learned, 48000.0, eq), 10.0f);
}

TEST (AutoGain, CaptureGathersTheLearnedSpectrumIntoTwentyFourBands)
{
    // Bins are 48000 / 4096 ≈ 11.72 Hz apart, and only bins from 20 Hz to 2 kHz are summed into
    // bands.
    std::array<Relaxed<float>, 2048> power {};
    power[1] = 100.0f;    // 11.7 Hz at 48 kHz: below 20 Hz, ignored
    power[2] = 1.0f;      // 23.4 Hz: band 0
    power[100] = 2.0f;    // 1172 Hz: band 21
    power[200] = 5.0f;    // 2344 Hz: above 2 kHz, ignored
    LearnedValues learned;
    // 4.0 × 0.01 over a count of 4 averages to 0.01, and 10·log10(0.01) is the -20 dB expected.
    captureAutoGainData (learned, { 4.0 * 0.01, 4, 0.7f, power.data(), 2048, 48000.0f });
    EXPECT_TRUE (learned.agLearned.get());
    EXPECT_NEAR (learned.agRmsDb.get(), -20.0f, 1e-4);
    EXPECT_FLOAT_EQ (learned.agKick.get(), 0.7f);
    float total = 0.0f;
    for (auto& b : learned.agBands)
        total += b.get();
    // Only the two in-range bins count, 1 + 2 = 3, each landing unscaled in its own band.
    EXPECT_FLOAT_EQ (total, 3.0f);
    EXPECT_FLOAT_EQ (learned.agBands[0].get(), 1.0f);
    EXPECT_FLOAT_EQ (learned.agBands[21].get(), 2.0f);

    // With a count of zero, the level reads as the -100 dB floor.
    captureAutoGainData (learned, { 0.0, 0, 0.0f, power.data(), 2048, 48000.0f });
    EXPECT_FLOAT_EQ (learned.agRmsDb.get(), -100.0f) << "no loud block";
}
} // namespace

namespace
{
TEST (AutoGain, CacheFollowsEveryChangeOfItsInputs)
{
    using namespace kv3;
    LearnedValues learned;
    learn (learned, 0.5f, -20.0f, 1);
    EqualiserSettings eq;
    AutoGainCache cache;
    // After each change (gravity and pivot, one band, the kick, the learned flag), get must match
    // a fresh computation. The cache therefore has to notice every input it depends on.
    EXPECT_FLOAT_EQ (cache.get (learned, 48000.0, eq), computeAutoGainDb (learned, 48000.0, eq));

    eq.gravity = 12.0f;
    eq.pivot = 500.0f;
    EXPECT_FLOAT_EQ (cache.get (learned, 48000.0, eq), computeAutoGainDb (learned, 48000.0, eq));
    learned.agBands[20] = 5.0f;
    EXPECT_FLOAT_EQ (cache.get (learned, 48000.0, eq), computeAutoGainDb (learned, 48000.0, eq));
    learned.agKick = 0.9f;
    EXPECT_FLOAT_EQ (cache.get (learned, 48000.0, eq), computeAutoGainDb (learned, 48000.0, eq));
    learned.agLearned = false;
    EXPECT_EQ (cache.get (learned, 48000.0, eq), 0.0f);
}
} // namespace

/*
 * Tests the biquad filters. The functions in design produce coefficient sets, writeCoefficients
 * loads them into a Filter, and measuredGainDb checks them against a real signal. PeakDesigner,
 * prepared once per rate and band frequency, must give coefficients identical to design::peak's
 * down to the last bit.
 */
#include "engine/Bands.h"
#include "engine/Biquad.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// Filters one second of sine and measures the level over the second half only, after the filter's
// start-up transient has died away.
double measuredGainDb (const BiquadCoefficients& c, double frequency, double rate)
{
    Filter filter;
    prepareFilter (filter, c);
    const int length = (int) rate;
    auto x = kv3test::sine (frequency, rate, length);
    for (auto& s : x)
        s = filter.processSample (s);
    const int settled = length / 2;
    return kv3test::toDb (kv3test::magnitudeAt (x, frequency, rate, settled));
}

// Dividing { 2, 4, 6, 2, 1, 0.5 } by a0 = 2 leaves b0, b1, b2, a1, a2 as 1, 2, 3, 0.5, 0.25 in the
// raw array. The pointer check shows the existing coefficient object is written in place rather
// than replaced.
TEST (Biquad, WritingInPlaceNormalisesByA0AndKeepsTheCoefficientObject)
{
    Filter filter;
    prepareFilter (filter, {});
    const auto* object = filter.coefficients.get();
    writeCoefficients (filter, { 2.0, 4.0, 6.0, 2.0, 1.0, 0.5 });
    EXPECT_EQ (filter.coefficients.get(), object);
    const auto* raw = filter.coefficients->getRawCoefficients();
    EXPECT_FLOAT_EQ (raw[0], 1.0f);
    EXPECT_FLOAT_EQ (raw[1], 2.0f);
    EXPECT_FLOAT_EQ (raw[2], 3.0f);
    EXPECT_FLOAT_EQ (raw[3], 0.5f);
    EXPECT_FLOAT_EQ (raw[4], 0.25f);

    writeCoefficients (filter, { 2.0, 4.0, 6.0, 1e-13, 1.0, 0.5 });
    EXPECT_FLOAT_EQ (raw[0], 2.0f) << "a degenerate a0 leaves the coefficients unscaled";
}

TEST (Biquad, SubCutCornerIsThreeDecibelsDownAndClampedToTwentyToHundredHertz)
{
    const double rate = 48000.0;
    EXPECT_NEAR (measuredGainDb (design::subCut (rate, 100.0f), 100.0, rate), -3.0, 0.1);
    EXPECT_NEAR (measuredGainDb (design::subCut (rate, 50.0f), 50.0, rate), -3.0, 0.1);
    // A request for 1000 Hz is held at 100 Hz, so the -3 dB point is measured at 100 Hz. At 1 kHz
    // the cut stays within 0.05 dB of unity.
    EXPECT_NEAR (measuredGainDb (design::subCut (rate, 1000.0f), 100.0, rate), -3.0, 0.1);
    EXPECT_GT (measuredGainDb (design::subCut (rate, 100.0f), 1000.0, rate), -0.05);

    // Every request at or below 20 Hz designs the same filter as 20 Hz.
    for (float below : { 0.0f, 10.0f, 20.0f })
    {
        const auto c = design::subCut (rate, below);
        const auto twenty = design::subCut (rate, 20.0f);
        EXPECT_DOUBLE_EQ (c.a1, twenty.a1) << below;
        EXPECT_DOUBLE_EQ (c.b0, twenty.b0) << below;
    }
}

TEST (Biquad, KickLowPassIsThreeDecibelsDownAtItsCutoff)
{
    const double rate = 48000.0;
    // With a 150 Hz cutoff, the low pass leaves 30 Hz within 0.1 dB and is more than 35 dB down at
    // ten times the cutoff.
    EXPECT_NEAR (measuredGainDb (design::kickLowPass (rate, 150.0f), 150.0, rate), -3.0, 0.1);
    EXPECT_NEAR (measuredGainDb (design::kickLowPass (rate, 150.0f), 30.0, rate), 0.0, 0.1);
    EXPECT_LT (measuredGainDb (design::kickLowPass (rate, 150.0f), 1500.0, rate), -35.0);
}

TEST (Biquad, MagnitudeMatchesAMeasuredResponse)
{
    const double rate = 44100.0;
    const auto peak = design::peak (rate, 100.0, 1.2, std::pow (10.0, -12.0 / 20.0));
    for (double f : { 40.0, 100.0, 250.0 })
    {
        // magnitudeSquared takes the angle in radians per sample, 2π f / rate, and returns |H|²,
        // so 10·log10 of it is the gain in dB.
        const double predicted = 10.0 * std::log10 (magnitudeSquared (peak, 2.0 * kv3test::pi * f / rate));
        EXPECT_NEAR (measuredGainDb (peak, f, rate), predicted, 0.05) << f;
    }
    // At the peak's own frequency, the predicted gain is exactly the 12 dB cut asked for.
    EXPECT_NEAR (10.0 * std::log10 (magnitudeSquared (peak, 2.0 * kv3test::pi * 100.0 / rate)), -12.0, 1e-6);
}

TEST (Biquad, PeakDesignerGivesDesignPeaksCoefficientsToTheLastBit)
{
    // ASSERT_EQ compares the doubles exactly, so any change in PeakDesigner's order of operations
    // shows up here. The gains include 0 dB and a tiny -0.011 dB as well as deep cuts.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int m = 0; m < numBands; ++m)
        {
            PeakDesigner designer;
            designer.prepare (rate, bandFrequency (m));
            for (float q : { 0.3f, 1.2f, 6.0f })
                for (double dB : { 0.0, -0.011, -7.3, -24.0 })
                {
                    const double gain = std::pow (10.0, dB / 20.0);
                    const auto fast = designer.design (q, gain);
                    const auto reference = design::peak (rate, bandFrequency (m), q, gain);
                    const double got[] = { fast.b0, fast.b1, fast.b2, fast.a0, fast.a1, fast.a2 };
                    const double expected[] = { reference.b0, reference.b1, reference.b2, reference.a0, reference.a1, reference.a2 };
                    for (int k = 0; k < 6; ++k)
                        ASSERT_EQ (got[k], expected[k]) << rate << " Hz, band " << m << ", Q " << q << ", " << dB << " dB";
                }
        }
}
} // namespace

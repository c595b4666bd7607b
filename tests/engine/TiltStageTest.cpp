/*
 * Checks a tilt stage: gains at both ends around a pivot, and how gravity and pivot glide to new
 * targets. Gravity moves linearly over 1440 samples (30 ms at 48 kHz). The pivot moves
 * geometrically over 1920 samples. Both advance in whole-block steps.
 */
#include "engine/TiltStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// Returns the gain in dB of the tilt at one frequency. It measures a one-second sine after forcing
// the coefficients straight to `gravity`, so no ramp is involved.
double tiltGainDb (float gravity, double frequency, double rate = 48000.0, float pivot = 100.0f)
{
    TiltStage tilt;
    tilt.prepare (rate, { gravity, pivot, 0.707f });
    tilt.updateCoefficients (gravity);
    const int length = (int) rate;
    auto x = kv3test::sine (frequency, rate, length);
    float* channels[] = { x.data() };
    tilt.process (channels, 1, length);
    return kv3test::toDb (kv3test::magnitudeAt (x, frequency, rate, length / 2));
}

TEST (TiltStage, GravityTiltsAroundThePivotByHalfItsValueEachWay)
{
    // +12 dB gravity gives half of it at each end: −6 dB far below the 100 Hz pivot and +6 dB far
    // above.
    EXPECT_NEAR (tiltGainDb (12.0f, 10.0), -6.0, 0.1);
    EXPECT_NEAR (tiltGainDb (12.0f, 4000.0), 6.0, 0.1);
    EXPECT_NEAR (tiltGainDb (-12.0f, 10.0), 6.0, 0.1);
    EXPECT_NEAR (tiltGainDb (-12.0f, 4000.0), -6.0, 0.1);
    EXPECT_NEAR (tiltGainDb (12.0f, 100.0), 0.0, 0.5) << "both shelves meet at the pivot";
}

TEST (TiltStage, ZeroGravityIsTransparent)
{
    for (double f : { 20.0, 100.0, 1000.0, 10000.0 })
        EXPECT_NEAR (tiltGainDb (0.0f, f), 0.0, 0.01) << f;
}

TEST (TiltStage, GravityRampsLinearlyOverThirtyMillisecondsInBlockSteps)
{
    TiltStage tilt;
    tilt.prepare (48000.0, { 0.0f, 100.0f, 0.707f });
    tilt.advance (512, { 50.0f, 100.0f, 0.707f });
    // 50 dB over 1440 samples, so 512 samples in gives 50 × 512 / 1440 ≈ 17.78 dB.
    EXPECT_NEAR (tilt.tiltNowDb(), 50.0f * 512.0f / 1440.0f, 1e-3);
    tilt.advance (512, { 50.0f, 100.0f, 0.707f });
    EXPECT_NEAR (tilt.tiltNowDb(), 50.0f * 1024.0f / 1440.0f, 1e-3);
    tilt.advance (512, { 50.0f, 100.0f, 0.707f });
    // 1536 samples overshoot the 1440-sample ramp, and the value is held at the target rather than
    // passing it.
    EXPECT_EQ (tilt.tiltNowDb(), 50.0f) << "the ramp lands exactly";
}

TEST (TiltStage, PivotMovesAlongAGeometricPath)
{
    TiltStage tilt;
    tilt.prepare (48000.0, { 0.0f, 50.0f, 0.707f });
    const int ramp = 1920; // 40 ms at 48 kHz
    tilt.advance (ramp / 2, { 0.0f, 400.0f, 0.707f });
    // Halfway along a geometric path is 50 × √(400/50) = √(50 × 400) ≈ 141.42 Hz, where a linear
    // path would give 225 Hz.
    EXPECT_NEAR (tilt.pivotNowHz(), 141.42f, 0.05f);
    tilt.advance (ramp / 2, { 0.0f, 400.0f, 0.707f });
    EXPECT_NEAR (tilt.pivotNowHz(), 400.0f, 1e-3f);
}

TEST (TiltStage, ANewTargetRestartsTheRampFromWhereItIs)
{
    TiltStage tilt;
    tilt.prepare (48000.0, { 0.0f, 100.0f, 0.707f });
    tilt.advance (720, { 10.0f, 100.0f, 0.707f });
    EXPECT_NEAR (tilt.tiltNowDb(), 5.0f, 1e-3);
    tilt.advance (720, { -10.0f, 100.0f, 0.707f });
    // The ramp restarts from 5 dB toward −10 dB. Covering the 15 dB gap over 1440 samples, the
    // next 720 samples go halfway, to −2.5 dB.
    EXPECT_NEAR (tilt.tiltNowDb(), 5.0f - 15.0f * 720.0f / 1440.0f, 1e-3);
}
} // namespace

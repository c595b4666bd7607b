/*
 * Checks the display mapping and the response curve drawn over the spectrum. Each test builds a
 * CurveInputs, starting from the fixture's prepared values, and passes it to
 * ResponseCurve::update. It then reads the result back through responseDbAt, pivotDb and
 * smoothedReductionDb. The curve keeps its ducking reduction between update calls, so the ducking
 * test relies on calling update again with the same inputs.
 */
#include "CurveFixture.h"
#include "editor/DisplayGeometry.h"
#include "editor/ResponseCurve.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

CurveInputs preparedInputs() { return kv3test::preparedCurveInputs(); }

TEST (DisplayMapping, SpectrumAndResponseScalesMeetAtTheHighlightedLine)
{
    // The frequency axis runs from x 24 to x 686 for 20 Hz to 20 kHz. The spectrum's -90 dB floor
    // sits at y 306, with 0 dB at 0.92 × 214 px above it. The response curve's 0 dB lines up with
    // the spectrum's -45 dB, and a sample rate of zero or less is shown as 44.1 kHz.
    EXPECT_FLOAT_EQ (display::xOfFrequency (20.0f), 24.0f);
    EXPECT_NEAR (display::xOfFrequency (20000.0f), 686.0f, 1e-3);
    EXPECT_FLOAT_EQ (display::yOfSpectrumDb (-90.0f), 306.0f);
    EXPECT_NEAR (display::yOfSpectrumDb (0.0f), 306.0f - 214.0f * 0.92f, 1e-3);
    EXPECT_FLOAT_EQ (display::yOfSpectrumDb (20.0f), display::yOfSpectrumDb (0.0f)); // never above 92 %
    EXPECT_NEAR (display::yOfResponseDb (0.0f), display::yOfSpectrumDb (-45.0f), 1e-3);
    EXPECT_EQ (display::displayRate (0.0), 44100.0);
    EXPECT_EQ (display::displayRate (-1.0), 44100.0);
}

TEST (ResponseCurve, FlatAtZeroGravityWhateverTheSlope)
{
    // Gravity is left at the fixture's value, so slope alone must not bend the curve at any
    // frequency.
    for (float slope : { 0.1f, 0.707f, 2.0f })
    {
        auto in = preparedInputs();
        in.slope = slope;
        ResponseCurve curve;
        curve.update (in);
        for (float f : { 20.0f, 100.0f, 1000.0f, 19000.0f })
            EXPECT_NEAR (curve.responseDbAt (f), 0.0f, 1e-3) << "slope " << slope << " at " << f;
        EXPECT_NEAR (curve.pivotDb(), 0.0f, 1e-3);
    }
}

TEST (ResponseCurve, GravityTiltsAroundThePivot)
{
    auto in = preparedInputs();
    in.gravity = 24.0f;
    in.pivot = 100.0f;
    ResponseCurve curve;
    curve.update (in);
    // 24 dB of gravity spreads as about -12 dB at 20 Hz and +12 dB at 5 kHz, while the pivot
    // frequency itself stays near 0 dB.
    EXPECT_NEAR (curve.responseDbAt (20.0f), -12.0f, 1.0f);
    EXPECT_NEAR (curve.responseDbAt (5000.0f), 12.0f, 1.0f);
    EXPECT_NEAR (curve.pivotDb(), 0.0f, 0.5f);
}

TEST (ResponseCurve, SubCutOnlyWhenSwitchedOnAndNeverAbove100Hz)
{
    auto in = preparedInputs();
    in.hpfFreq = 30.0f;
    ResponseCurve off, on, high;
    off.update (in);
    in.hpfOn = true;
    on.update (in);
    // 150 Hz is past the limit, so the corner is held at 100 Hz and the curve reads -3 dB there.
    in.hpfFreq = 150.0f;
    high.update (in);

    EXPECT_NEAR (off.responseDbAt (20.0f), 0.0f, 1e-3);
    // Switched on at 30 Hz, the cut takes more than 6 dB off at 20 Hz and leaves 300 Hz within 0.1
    // dB.
    EXPECT_LT (on.responseDbAt (20.0f), -6.0f);
    EXPECT_NEAR (on.responseDbAt (300.0f), 0.0f, 0.1f);
    EXPECT_NEAR (high.responseDbAt (100.0f), -3.0f, 0.2f); // drawn as 100 Hz
}

TEST (ResponseCurve, DuckingCutsRiseAtOnceAndFallBackSmoothly)
{
    auto in = preparedInputs();
    ResponseCurve curve;
    in.bandDuckDb[2] = 10.0f;
    curve.update (in);
    EXPECT_FLOAT_EQ (curve.smoothedReductionDb()[2], 10.0f);
    // The reduction appears as a dip of the same depth at the band's centre frequency.
    EXPECT_NEAR (curve.responseDbAt (bandFrequency (2)), -10.0f, 0.3f);

    // A reduction rises to its new value in one update. Once the input drops to zero, each update
    // keeps 0.4 of what remained: 10 → 4 → 1.6 dB.
    in.bandDuckDb[2] = 0.0f;
    curve.update (in);
    EXPECT_FLOAT_EQ (curve.smoothedReductionDb()[2], 4.0f);
    curve.update (in);
    EXPECT_FLOAT_EQ (curve.smoothedReductionDb()[2], 1.6f);
}

TEST (ResponseCurve, UnpreparedBandsAndNoSampleRateDrawAFlatCurve)
{
    CurveInputs in; // band centres 0, sample rate 0: before the first preparation
    in.sampleRate = 0.0;
    // Even 12 dB of ducking in every band must not show while nothing is prepared.
    in.bandDuckDb.fill (12.0f);
    ResponseCurve curve;
    curve.update (in);
    for (float f : { 20.0f, 45.0f, 200.0f, 20000.0f })
        EXPECT_NEAR (curve.responseDbAt (f), 0.0f, 1e-3);
}
} // namespace

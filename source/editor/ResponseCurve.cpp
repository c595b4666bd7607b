#include "editor/ResponseCurve.h"

#include "editor/DisplayGeometry.h"
#include "engine/TiltStage.h"

#include <atomic>

namespace kv3
{
// Exact float comparison: any change of any input counts as new inputs.
bool CurveInputs::operator== (const CurveInputs& other) const noexcept
{
    return sampleRate == other.sampleRate && gravity == other.gravity && pivot == other.pivot && slope == other.slope
        && hpfOn == other.hpfOn && hpfFreq == other.hpfFreq && scFocus == other.scFocus && bandFreqHz == other.bandFreqHz
        && bandDuckDb == other.bandDuckDb;
}

// Keeps the response the display draws. Each frame, update smooths every band's duck depth: it
// rises at once and falls to 40 % old plus 60 % new. If the inputs and the smoothed cuts are
// unchanged, it keeps the filters. Otherwise it takes a new revision number and designs the
// shelves, the optional high-pass and the peak cuts at the display rate. The queries multiply the
// squared magnitudes of the filters in use at a frequency, and convert to dB.
void ResponseCurve::update (const CurveInputs& in) noexcept
{
    auto smoothed = reduction;
    for (size_t m = 0; m < (size_t) numBands; ++m)
    {
        const float target = in.bandDuckDb[m];
        // Example: with a reduction of 10 and a target of 0, the cut falls to 4, then 1.6, then
        // 0.64; a target of 12 replaces 10 at once.
        smoothed[m] = target > reduction[m] ? target : 0.4f * reduction[m] + 0.6f * target;
    }
    // the same inputs with the cuts settled give the same filters: nothing to design again
    if (changes > 0 && in == designedFor && smoothed == reduction)
        return;
    // This counter is shared by every ResponseCurve, so two curves never hand out the same
    // revision.
    static std::atomic<unsigned> revisions { 0 };
    changes = ++revisions;
    designedFor = in;
    reduction = smoothed;

    rate = display::displayRate (in.sampleRate);
    pivot = in.pivot;
    // The slope is kept at 0.01 or above, so the shelves' Q stays positive.
    const float q = std::max (0.01f, in.slope);
    lowShelf = TiltStage::lowShelfFor (rate, in.gravity, pivot, q);
    highShelf = TiltStage::highShelfFor (rate, in.gravity, pivot, q);

    hpfOn = in.hpfOn;
    if (hpfOn)
        highPass = design::highPass (rate, juce::jlimit (20.0f, 100.0f, in.hpfFreq), 0.707);

    const double focus = juce::jlimit (0.3f, 6.0f, in.scFocus);
    for (size_t m = 0; m < (size_t) numBands; ++m)
    {
        // before the engine is prepared the band centres are 0: there is nothing to draw yet
        cutActive[m] = in.bandFreqHz[m] > 0.0f && in.bandFreqHz[m] < rate * 0.5;
        // A band at or above half the display rate, or still 0, is marked inactive and skipped. An
        // active cut's gain follows the negated smoothed reduction.
        if (cutActive[m])
            cuts[m] = design::peak (rate, in.bandFreqHz[m], focus, decibelsToGain (-reduction[m]));
    }
}

double ResponseCurve::magnitudeSquaredAt (float hz, bool shelvesOnly) const noexcept
{
    // The frequency becomes an angle of 2 pi hz / rate on the unit circle, where the filters are
    // evaluated.
    const auto omega = UnitCirclePoint::at (juce::MathConstants<double>::twoPi * hz / rate);
    // The magnitudes of cascaded filters multiply, so the squared ones are multiplied here and the
    // square root is taken once by the caller.
    double power = magnitudeSquared (lowShelf, omega) * magnitudeSquared (highShelf, omega);
    if (shelvesOnly)
        return power;
    if (hpfOn)
        power *= magnitudeSquared (highPass, omega);
    for (size_t m = 0; m < (size_t) numBands; ++m)
        if (cutActive[m])
            power *= magnitudeSquared (cuts[m], omega);
    return power;
}

float ResponseCurve::responseDbAt (float hz) const noexcept
{
    return display::gainToDbFloored (std::sqrt (magnitudeSquaredAt (hz, false)));
}

// Only the shelves are asked for, so the marker's height ignores the sub-cut and the ducking cuts.
float ResponseCurve::pivotDb() const noexcept
{
    return display::gainToDbFloored (std::sqrt (magnitudeSquaredAt (pivot, true)));
}
} // namespace kv3

#pragma once

#include "engine/Bands.h"
#include "engine/Biquad.h"

#include <array>

namespace kv3
{
/** What the drawn equaliser response depends on, as plain values. */
struct CurveInputs
{
    double sampleRate = 44100.0;
    float gravity = 0.0f;  // the gravity in use: smoothed while ducking runs, else the parameter
    float pivot = 100.0f, slope = 0.707f;
    bool hpfOn = false;
    float hpfFreq = 30.0f;
    float scFocus = 1.2f;
    std::array<float, numBands> bandFreqHz {};
    std::array<float, numBands> bandDuckDb {};

    bool operator== (const CurveInputs& other) const noexcept;
};

/** The response the display draws: two shelves, the optional sub-cut and the six ducking cuts.
    The cuts follow the engine's reductions with a fast attack and a slower release, so that the
    curve reads calmly at the display's frame rate. */
class ResponseCurve
{
public:
    /** Advances the cut smoothing by one frame and designs the filters for these inputs. */
    void update (const CurveInputs& in) noexcept;

    /** Response in dB at a frequency, floored at -100. */
    float responseDbAt (float hz) const noexcept;

    /** The shelves alone at the pivot, where the marker sits. */
    float pivotDb() const noexcept;

    float pivotHz() const noexcept { return pivot; }
    /** Changes whenever the response does, and no two responses share one (0: never designed): while
        it stays, its drawing can be kept. */
    unsigned revision() const noexcept { return changes; }
    const std::array<float, numBands>& smoothedReductionDb() const noexcept { return reduction; }

private:
    double magnitudeSquaredAt (float hz, bool shelvesOnly) const noexcept;

    double rate = 44100.0;
    float pivot = 100.0f;
    BiquadCoefficients lowShelf, highShelf, highPass;
    bool hpfOn = false;
    std::array<BiquadCoefficients, numBands> cuts {};
    std::array<bool, numBands> cutActive {};
    std::array<float, numBands> reduction {};
    CurveInputs designedFor;
    unsigned changes = 0;
};
} // namespace kv3

#pragma once

#include <juce_dsp/juce_dsp.h>

namespace kv3
{
/** The framework's biquad: the straightforward form, for single filters outside the engine's kernels. */
using Filter = juce::dsp::IIR::Filter<float>;
struct BiquadLanes;

/** Raw biquad (b0, b1, b2, a0, a1, a2), not yet normalised. */
struct BiquadCoefficients
{
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
};

/** Gives the filter a fresh coefficient object and clears its state. Allocates: prepare time only. */
void prepareFilter (Filter& filter, const BiquadCoefficients& c);

/** Rewrites the filter's existing coefficients in place, normalised by a0; the state is kept. */
void writeCoefficients (Filter& filter, const BiquadCoefficients& c) noexcept;

/** Rewrites one lane's coefficients in place, normalised exactly as for a Filter; the state is kept. */
void writeCoefficients (BiquadLanes& lanes, int lane, const BiquadCoefficients& c) noexcept;

/** Runs a run of samples through the filter, from input to output (which may be the same array).
    Much cheaper than sample by sample: the framework keeps the state in registers for the run. */
inline void filterRun (Filter& filter, const float* input, float* output, int n) noexcept
{
    if (n <= 0)
        return;
    const float* in[] = { input };
    float* out[] = { output };
    juce::dsp::AudioBlock<const float> inputBlock (in, 1, (size_t) n);
    juce::dsp::AudioBlock<float> outputBlock (out, 1, (size_t) n);
    if (input == output)
        filter.process (juce::dsp::ProcessContextReplacing<float> (outputBlock));
    else
        filter.process (juce::dsp::ProcessContextNonReplacing<float> (inputBlock, outputBlock));
}

/** |H(e^jw)|^2 of a biquad, 1 when the denominator vanishes. */
double magnitudeSquared (const BiquadCoefficients& c, double omega) noexcept;

/** A frequency on the unit circle as the magnitude needs it: cos w and cos 2w, worked out once for
    every filter of a chain. */
struct UnitCirclePoint
{
    double cos1, cos2;
    static UnitCirclePoint at (double omega) noexcept { return { std::cos (omega), std::cos (2.0 * omega) }; }
};
double magnitudeSquared (const BiquadCoefficients& c, UnitCirclePoint point) noexcept;

/** dB to linear gain, with anything at or below -100 dB meaning exactly 0. */
inline float decibelsToGain (float dB) noexcept
{
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

/** Peak filters at one centre frequency and sample rate, for any Q and gain: the trigonometry of the
    centre is worked out once, the rest exactly as design::peak computes it, so the coefficients are
    the same to the last bit. For filters redesigned many times a second at a fixed centre. */
class PeakDesigner
{
public:
    void prepare (double sampleRate, double frequency) noexcept;
    BiquadCoefficients design (double q, double gainFactor) const noexcept;

private:
    double sinOmega = 0.0, cosOmega = 1.0;
};

/** Every kind of biquad the engine uses. */
namespace design
{
    BiquadCoefficients lowShelf (double sampleRate, double frequency, double q, double gainFactor) noexcept;
    BiquadCoefficients highShelf (double sampleRate, double frequency, double q, double gainFactor) noexcept;
    BiquadCoefficients peak (double sampleRate, double frequency, double q, double gainFactor) noexcept;
    BiquadCoefficients lowPass (double sampleRate, double frequency, double q) noexcept;
    BiquadCoefficients highPass (double sampleRate, double frequency, double q) noexcept;
    BiquadCoefficients bandPass (double sampleRate, double frequency, double q) noexcept;

    /** The sub-cut's high-pass: fixed Q 0.707, corner clamped to 20..100 Hz. */
    BiquadCoefficients subCut (double sampleRate, float frequency) noexcept;

    /** The kick publisher's low-pass, Q 0.707, computed in single precision. */
    BiquadCoefficients kickLowPass (double sampleRate, float cutoff) noexcept;
} // namespace design
} // namespace kv3

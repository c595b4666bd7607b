/*
 * Turns filter designs into raw six-term biquads and writes them, divided by a0 and rounded to
 * single precision, either into a framework Filter or into one lane of a BiquadLanes bank. The
 * standard shapes come from the framework's array designers. PeakDesigner splits the peak design
 * so that a fixed centre's sine and cosine are computed only once. subCut and kickLowPass are
 * second-order bilinear designs at Q 0.707, written out by hand. magnitudeSquared evaluates a raw
 * design's power response on the unit circle without building a filter, and a Filter must pass
 * through prepareFilter once before writeCoefficients may touch it.
 */
#include "engine/Biquad.h"

#include "engine/BiquadLanes.h"


namespace kv3
{
namespace
{
    // The framework's designers return b0, b1, b2, a0, a1, a2 in that order, which is also the
    // field order of BiquadCoefficients.
    BiquadCoefficients fromArray (const std::array<double, 6>& a) noexcept
    {
        return { a[0], a[1], a[2], a[3], a[4], a[5] };
    }

    using Designer = juce::dsp::IIR::ArrayCoefficients<double>;

    /** b0, b1, b2, a1, a2 divided by a0, in single precision. */
    std::array<float, 5> normalised (const BiquadCoefficients& c) noexcept
    {
        // A near-zero a0 is not divided by: the terms then pass through unscaled instead of
        // growing without bound.
        const double inverseA0 = std::abs (c.a0) > 1e-12 ? 1.0 / c.a0 : 1.0;
        return { (float) (c.b0 * inverseA0), (float) (c.b1 * inverseA0), (float) (c.b2 * inverseA0),
                 (float) (c.a1 * inverseA0), (float) (c.a2 * inverseA0) };
    }
} // namespace

void prepareFilter (Filter& filter, const BiquadCoefficients& c)
{
    // The framework's six-argument constructor stores five normalised terms for a second-order
    // section. writeCoefficients then overwrites exactly those five floats, so this identity only
    // gives them somewhere to live.
    filter.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    writeCoefficients (filter, c);
    // State is cleared after the new terms are in, so the filter starts from silence with them.
    filter.reset();
}

void writeCoefficients (Filter& filter, const BiquadCoefficients& c) noexcept
{
    const auto k = normalised (c);
    // Copies straight into the existing object, with no allocation, so the filter must already
    // hold coefficients from prepareFilter.
    std::copy (k.begin(), k.end(), filter.coefficients->getRawCoefficients());
}

void writeCoefficients (BiquadLanes& lanes, int lane, const BiquadCoefficients& c) noexcept
{
    const auto k = normalised (c);
    // These are the same five normalised floats as on the Filter path, so a lane and a Filter
    // given the same design hold identical coefficients.
    lanes.b0[lane] = k[0];
    lanes.b1[lane] = k[1];
    lanes.b2[lane] = k[2];
    lanes.a1[lane] = k[3];
    lanes.a2[lane] = k[4];
}

double magnitudeSquared (const BiquadCoefficients& c, double omega) noexcept
{
    return magnitudeSquared (c, UnitCirclePoint::at (omega));
}

double magnitudeSquared (const BiquadCoefficients& c, UnitCirclePoint point) noexcept
{
    // |x0 + x1 z^-1 + x2 z^-2|^2 on the unit circle, for real coefficients
    const double cos1 = point.cos1, cos2 = point.cos2;
    // Expands |x0 + x1 e^-jw + x2 e^-2jw|^2: x0x1 and x1x2 are one step apart (cos w) and x0x2 two
    // steps apart (cos 2w). At w = 0 it gives (x0 + x1 + x2)^2, the squared DC gain.
    const auto power = [cos1, cos2] (double x0, double x1, double x2)
    { return x0 * x0 + x1 * x1 + x2 * x2 + 2.0 * (x0 * x1 + x1 * x2) * cos1 + 2.0 * x0 * x2 * cos2; };
    const double numerator = power (c.b0, c.b1, c.b2);
    const double denominator = power (c.a0, c.a1, c.a2);
    // A vanishing denominator reports unity gain instead of dividing by almost zero.
    return denominator > 1e-20 ? numerator / denominator : 1.0;
}

void PeakDesigner::prepare (double sampleRate, double frequency) noexcept
{
    // the framework's peak design, the part that depends on the centre alone
    const double omega = (2 * juce::MathConstants<double>::pi * juce::jmax (frequency, 2.0)) / sampleRate;
    sinOmega = std::sin (omega);
    cosOmega = std::cos (omega);
}

BiquadCoefficients PeakDesigner::design (double q, double gainFactor) const noexcept
{
    // the framework's peak design, the part that depends on Q and gain, in its order of operations
    const double a = juce::jmax (0.0, std::sqrt (gainFactor));
    const double alpha = sinOmega / (q * 2);
    const double c2 = -2 * cosOmega;
    const double alphaTimesA = alpha * a;
    const double alphaOverA = alpha / a;
    // The layout is b0, b1, b2, a0, a1, a2. At gainFactor 1 the numerator and denominator are
    // equal, so the filter is flat.
    return { 1 + alphaTimesA, c2, 1 - alphaTimesA, 1 + alphaOverA, c2, 1 - alphaOverA };
}

namespace design
{
    BiquadCoefficients lowShelf (double sampleRate, double frequency, double q, double gainFactor) noexcept
    {
        return fromArray (Designer::makeLowShelf (sampleRate, frequency, q, gainFactor));
    }

    BiquadCoefficients highShelf (double sampleRate, double frequency, double q, double gainFactor) noexcept
    {
        return fromArray (Designer::makeHighShelf (sampleRate, frequency, q, gainFactor));
    }

    BiquadCoefficients peak (double sampleRate, double frequency, double q, double gainFactor) noexcept
    {
        return fromArray (Designer::makePeakFilter (sampleRate, frequency, q, gainFactor));
    }

    BiquadCoefficients lowPass (double sampleRate, double frequency, double q) noexcept
    {
        return fromArray (Designer::makeLowPass (sampleRate, frequency, q));
    }

    BiquadCoefficients highPass (double sampleRate, double frequency, double q) noexcept
    {
        return fromArray (Designer::makeHighPass (sampleRate, frequency, q));
    }

    BiquadCoefficients bandPass (double sampleRate, double frequency, double q) noexcept
    {
        return fromArray (Designer::makeBandPass (sampleRate, frequency, q));
    }

    BiquadCoefficients subCut (double sampleRate, float frequency) noexcept
    {
        constexpr double inverseQ = 1.4144272; // 1 / 0.707 in single precision
        // The corner is clamped in single precision, then widened. The prewarp n = tan(pi f / fs)
        // maps it exactly onto the digital corner: 50 Hz at 48 kHz gives n of about 0.00327.
        const double f = juce::jlimit (20.0f, 100.0f, frequency);
        const double n = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
        const double k = 1.0 / (1.0 + inverseQ * n + n * n);
        // High-pass with a0 already 1. The numerator k, -2k, k sums to zero, so DC is removed.
        return { k, -2.0 * k, k, 1.0, 2.0 * k * (n * n - 1.0), k * (1.0 - inverseQ * n + n * n) };
    }

    BiquadCoefficients kickLowPass (double sampleRate, float cutoff) noexcept
    {
        // n is the cotangent of the prewarped corner, the low-pass form of the bilinear design,
        // and every step stays in float.
        const float n = 1.0f / std::tan (juce::MathConstants<float>::pi * cutoff / (float) sampleRate);
        const float k = 1.0f / 0.707f;
        const float b0 = 1.0f / (1.0f + k * n + n * n);
        // The numerator b0, 2 b0, b0 gives zero gain at Nyquist. a0 is 1, so normalising leaves
        // these terms unchanged.
        return { b0, 2.0f * b0, b0, 1.0, 2.0f * b0 * (1.0f - n * n), b0 * (1.0f - k * n + n * n) };
    }
} // namespace design
} // namespace kv3

/*
 * Turns a one-off measurement into learned values (RMS level, key peak, power in log-spaced bands)
 * and later predicts the gain in dB for the current equaliser settings. captureAutoGainData fills
 * LearnedValues and sets agLearned last. computeAutoGainDb and AutoGainCache::get copy those
 * values and the settings into Inputs, then call autoGainFor. autoGainFor weights the tilt
 * shelves' power response, and the sub cut's when it is on, by each band's energy to estimate the
 * loudness change. It aims at a level 8 dB under the kick peak, clamped to ±18 dB. The cache
 * recomputes only when some input differs from the last call.
 */
#include "engine/AutoGain.h"

#include "engine/Biquad.h"
#include "engine/TiltStage.h"

namespace kv3
{
namespace
{
    const double bandLogSpan = std::log (100.0);

    float rmsDecibels (double meanSquareSum, int loudBlocks) noexcept
    {
        if (loudBlocks == 0 || meanSquareSum <= 1e-12)
            return LearnedValues::defaultRmsDb;
        // Blocks averaged: a sum of 0.5 over 50 loud blocks gives 0.01, r = 0.1, -20 dB; results
        // are floored at -100 dB.
        const auto r = (float) std::sqrt (meanSquareSum / loudBlocks);
        return r > 0.0f ? std::max (20.0f * std::log10 (r), -100.0f) : LearnedValues::defaultRmsDb;
    }
} // namespace

void captureAutoGainData (LearnedValues& learned, const AutoGainMeasurement& measured) noexcept
{
    learned.agRmsDb = rmsDecibels (measured.meanSquareSum, measured.loudBlocks);
    learned.agKick = measured.keyPeakMax;

    std::array<float, numAutoGainBands> bands {};
    // Starts at bin 1, skipping the DC bin; the frequency of bin k is k x sampleRate / 4096.
    for (int k = 1; k < measured.numBins; ++k)
    {
        const float f = (float) k * measured.sampleRate / 4096.0f;
        if (f < 20.0f || f >= 2000.0f)
            continue;
        // 24 log steps per factor of 100 above 20 Hz, clamped to the last band: bin 10 at 48 kHz
        // is 117.2 Hz, and 24 x ln(5.86) / ln(100) = 9.2 puts it in band 9.
        const int j = juce::jlimit (0, numAutoGainBands - 1, (int) (24.0 * std::log (f / 20.0f) / bandLogSpan));
        bands[(size_t) j] += measured.powerSpectrumSum[k].get();
    }
    for (int j = 0; j < numAutoGainBands; ++j)
        learned.agBands[(size_t) j] = bands[(size_t) j];

    // Set after every value above has been written.
    learned.agLearned = true;
}

namespace
{
    float autoGainFor (const AutoGainCache::Inputs& in) noexcept
    {
        if (! in.learned)
            return 0.0f;

        const auto& eq = in.eq;
        const float pivot = juce::jlimit (20.0f, 500.0f, eq.pivot);
        const float q = juce::jlimit (0.1f, 2.0f, eq.slope);
        const auto low = TiltStage::lowShelfFor (in.sampleRate, eq.gravity, pivot, q);
        const auto high = TiltStage::highShelfFor (in.sampleRate, eq.gravity, pivot, q);
        const auto subCut = design::subCut (in.sampleRate, eq.hpfFreq);

        double weighted = 0.0, total = 0.0;
        for (int j = 0; j < numAutoGainBands; ++j)
        {
            const double energy = in.bands[(size_t) j];
            if (energy <= 0.0)
                continue;
            // The band's centre on the same log scale: band 0 sits at 20 x 100^(1/48), about 22.0
            // Hz.
            const double f = 20.0 * std::exp ((j + 0.5) * bandLogSpan / 24.0);
            const double omega = juce::MathConstants<double>::twoPi * f / in.sampleRate;
            // Power gain of the tilt at this frequency, the product of the two shelves' squared
            // magnitudes.
            double x = magnitudeSquared (low, omega) * magnitudeSquared (high, omega);
            if (eq.hpfOn)
                x *= magnitudeSquared (subCut, omega);
            weighted += x * energy;
            total += energy;
        }

        // The energy-weighted mean power gain in dB; with no energy at all, no change is assumed.
        const double loudnessChange = total > 1e-12 ? 10.0 * std::log10 (weighted / total) : 0.0;
        const float target = in.kick > 1e-4f ? std::max (20.0f * std::log10 (in.kick), -100.0f) - 8.0f : in.rmsDb;
        // Kick peak 0.5 gives -6.0 - 8 = -14.0 dB; with rmsDb -20 and a +2 dB loudness change the
        // gain is -14.0 - (-18) = 4.0 dB, limited to ±18.
        return juce::jlimit (-18.0f, 18.0f, (float) (target - (in.rmsDb + loudnessChange)));
    }
} // namespace

float computeAutoGainDb (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept
{
    return autoGainFor (AutoGainCache::Inputs::of (learned, sampleRate, eq));
}

AutoGainCache::Inputs AutoGainCache::Inputs::of (const LearnedValues& learned, double sampleRate,
                                                 const EqualiserSettings& eq) noexcept
{
    Inputs in;
    in.eq = eq;
    in.sampleRate = sampleRate;
    // Each learned value is read once here, so the calculation and the cache comparison both work
    // on this copy.
    in.learned = learned.agLearned.get();
    in.rmsDb = learned.agRmsDb.get();
    in.kick = learned.agKick.get();
    for (size_t j = 0; j < in.bands.size(); ++j)
        in.bands[j] = learned.agBands[j].get();
    return in;
}

bool AutoGainCache::Inputs::operator== (const Inputs& other) const noexcept
{
    return eq.gravity == other.eq.gravity && eq.pivot == other.eq.pivot && eq.slope == other.eq.slope
        && eq.hpfOn == other.eq.hpfOn && eq.hpfFreq == other.eq.hpfFreq && sampleRate == other.sampleRate
        && learned == other.learned && rmsDb == other.rmsDb && kick == other.kick && bands == other.bands;
}

float AutoGainCache::get (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept
{
    const auto now = Inputs::of (learned, sampleRate, eq);
    // Exact equality, so the smallest change to any setting or learned value triggers a new
    // calculation.
    if (! valid || ! (now == last))
    {
        lastResult = autoGainFor (now);
        last = now;
        valid = true;
    }
    return lastResult;
}
} // namespace kv3

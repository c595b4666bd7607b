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
        const auto r = (float) std::sqrt (meanSquareSum / loudBlocks);
        return r > 0.0f ? std::max (20.0f * std::log10 (r), -100.0f) : LearnedValues::defaultRmsDb;
    }
} // namespace

void captureAutoGainData (LearnedValues& learned, const AutoGainMeasurement& measured) noexcept
{
    learned.agRmsDb = rmsDecibels (measured.meanSquareSum, measured.loudBlocks);
    learned.agKick = measured.keyPeakMax;

    std::array<float, numAutoGainBands> bands {};
    for (int k = 1; k < measured.numBins; ++k)
    {
        const float f = (float) k * measured.sampleRate / 4096.0f;
        if (f < 20.0f || f >= 2000.0f)
            continue;
        const int j = juce::jlimit (0, numAutoGainBands - 1, (int) (24.0 * std::log (f / 20.0f) / bandLogSpan));
        bands[(size_t) j] += measured.powerSpectrumSum[k].get();
    }
    for (int j = 0; j < numAutoGainBands; ++j)
        learned.agBands[(size_t) j] = bands[(size_t) j];

    learned.agLearned = true;
}

float computeAutoGainDb (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept
{
    if (! learned.agLearned.get())
        return 0.0f;

    const float pivot = juce::jlimit (20.0f, 500.0f, eq.pivot);
    const float q = juce::jlimit (0.1f, 2.0f, eq.slope);
    const auto low = TiltStage::lowShelfFor (sampleRate, eq.gravity, pivot, q);
    const auto high = TiltStage::highShelfFor (sampleRate, eq.gravity, pivot, q);
    const auto subCut = design::subCut (sampleRate, eq.hpfFreq);

    double weighted = 0.0, total = 0.0;
    for (int j = 0; j < numAutoGainBands; ++j)
    {
        const double energy = learned.agBands[(size_t) j].get();
        if (energy <= 0.0)
            continue;
        const double f = 20.0 * std::exp ((j + 0.5) * bandLogSpan / 24.0);
        const double omega = juce::MathConstants<double>::twoPi * f / sampleRate;
        double x = magnitudeSquared (low, omega) * magnitudeSquared (high, omega);
        if (eq.hpfOn)
            x *= magnitudeSquared (subCut, omega);
        weighted += x * energy;
        total += energy;
    }

    const double loudnessChange = total > 1e-12 ? 10.0 * std::log10 (weighted / total) : 0.0;
    const float kick = learned.agKick.get();
    const float rmsDb = learned.agRmsDb.get();
    const float target = kick > 1e-4f ? std::max (20.0f * std::log10 (kick), -100.0f) - 8.0f : rmsDb;
    return juce::jlimit (-18.0f, 18.0f, (float) (target - (rmsDb + loudnessChange)));
}

bool AutoGainCache::Inputs::operator== (const Inputs& other) const noexcept
{
    return eq.gravity == other.eq.gravity && eq.pivot == other.eq.pivot && eq.slope == other.eq.slope
        && eq.hpfOn == other.eq.hpfOn && eq.hpfFreq == other.eq.hpfFreq && sampleRate == other.sampleRate
        && learned == other.learned && rmsDb == other.rmsDb && kick == other.kick && bands == other.bands;
}

float AutoGainCache::get (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept
{
    Inputs now;
    now.eq = eq;
    now.sampleRate = sampleRate;
    now.learned = learned.agLearned.get();
    now.rmsDb = learned.agRmsDb.get();
    now.kick = learned.agKick.get();
    for (size_t j = 0; j < now.bands.size(); ++j)
        now.bands[j] = learned.agBands[j].get();

    if (! valid || ! (now == last))
    {
        // computed from the snapshot, so the cached result always belongs to the inputs it is stored with
        LearnedValues snapshot;
        snapshot.agLearned = now.learned;
        snapshot.agRmsDb = now.rmsDb;
        snapshot.agKick = now.kick;
        for (size_t j = 0; j < now.bands.size(); ++j)
            snapshot.agBands[j] = now.bands[j];
        lastResult = computeAutoGainDb (snapshot, sampleRate, eq);
        last = now;
        valid = true;
    }
    return lastResult;
}
} // namespace kv3

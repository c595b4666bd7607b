/*
 * Measures how far a processed render cuts the bass against a reference at six fixed low
 * frequencies over time, and offers helpers for peak level, a mono downmix and the sum of two
 * renders. cutsOverTime downmixes both buffers with monoOf. It then runs a Hann-windowed Goertzel
 * at each bandCentres frequency over overlapping windows and gates out windows where the reference
 * is weak. For each remaining window it stores the reference level minus the processed level in
 * dB, and NaN elsewhere. largestCutPerBand reduces those series to one maximum per band.
 */
#include "Measurements.h"

#include <cmath>
#include <limits>
#include <vector>

namespace kv3render
{
namespace
{
    // Analysis window length. At 48 kHz it gives 2400 samples and a hop of 600 (12.5 ms).
    constexpr double windowSeconds = 0.05;
    // A reference level below a tenth (-20 dB) of the loudest reference level, in any band and
    // window, is left out.
    constexpr double gateDb = -20.0;

    // The floor keeps log10 away from zero, so silence maps to -240 dB instead of minus infinity.
    double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

    std::vector<float> hannWindow (int length)
    {
        std::vector<float> w ((size_t) length);
        for (int i = 0; i < length; ++i)
            w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1)));
        return w;
    }

    /** Windowed Goertzel: the magnitude of one frequency in x[start, start + window.size()). */
    double levelAt (const std::vector<float>& x, int start, const std::vector<float>& window, double omega)
    {
        // Goertzel recurrence s = x·w + 2cos(omega)·s1 - s2 over the windowed samples. The caller
        // must keep start + window.size() within x.
        const double coefficient = 2.0 * std::cos (omega);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < window.size(); ++i)
        {
            const double s = x[(size_t) start + i] * window[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Squared magnitude from the last two states. Rounding can push it slightly below zero,
        // hence the clamp before sqrt.
        return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
    }

    /** Levels of one frequency in every window of the signal. */
    std::vector<double> levelsOverTime (const std::vector<float>& x, const std::vector<float>& window, int hop, double omega)
    {
        std::vector<double> levels;
        // Only windows wholly inside the signal count. 10000 samples with window 2400 and hop 600
        // give starts 0 to 7200, which is 13 levels. A signal shorter than one window gives none.
        for (int start = 0; start + (int) window.size() <= (int) x.size(); start += hop)
            levels.push_back (levelAt (x, start, window, omega));
        return levels;
    }
} // namespace

std::array<double, numBands> bandCentres()
{
    std::array<double, numBands> centres {};
    for (int m = 0; m < numBands; ++m)
        centres[(size_t) m] = 45.0 * std::pow (8.0, m / 5.0);
    return centres;
}

double peakDb (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    // A silent buffer has peak 0, which toDb turns into -240; the clamp reports -120 instead.
    return std::max (-120.0, toDb (peak));
}

juce::AudioBuffer<float> mixOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int channels = std::max (a.getNumChannels(), b.getNumChannels());
    const int length = std::max (a.getNumSamples(), b.getNumSamples());
    juce::AudioBuffer<float> mix (channels, length);
    mix.clear();
    // The mix is as long and as wide as the larger input. A source with fewer channels repeats its
    // last channel into the rest, and a shorter source leaves zeros after its end.
    for (const auto* source : { &a, &b })
        for (int ch = 0; ch < channels; ++ch)
            mix.addFrom (ch, 0, *source, std::min (ch, source->getNumChannels() - 1), 0, source->getNumSamples());
    return mix;
}

CutsOverTime cutsOverTime (const juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& reference,
                           double sampleRate)
{
    const auto p = monoOf (processed), r = monoOf (reference);
    // The window is at least 16 samples whatever the rate. The hop is a quarter window, so windows
    // overlap by 75%.
    const auto window = hannWindow (std::max (16, (int) std::lround (windowSeconds * sampleRate)));
    const int hop = std::max (1, (int) window.size() / 4);

    std::array<std::vector<double>, numBands> referenceLevels, processedLevels;
    double loudest = 0.0;
    for (int m = 0; m < numBands; ++m)
    {
        // Band centre converted to radians per sample, the omega the Goertzel expects.
        const double omega = juce::MathConstants<double>::twoPi * bandCentres()[(size_t) m] / sampleRate;
        referenceLevels[(size_t) m] = levelsOverTime (r, window, hop, omega);
        processedLevels[(size_t) m] = levelsOverTime (p, window, hop, omega);
        // The loudest level is taken over the reference only, across every band and window, so one
        // gate serves all bands.
        for (auto level : referenceLevels[(size_t) m])
            loudest = std::max (loudest, level);
    }

    CutsOverTime cuts;
    cuts.hopSeconds = hop / sampleRate;
    cuts.windowSeconds = (double) window.size() / sampleRate;
    // For example, a loudest level of 2.0 gives a gate of 0.2.
    const double gate = loudest * std::pow (10.0, gateDb / 20.0);
    for (int m = 0; m < numBands; ++m)
    {
        const auto& ref = referenceLevels[(size_t) m];
        auto& out = cuts.cutDb[(size_t) m];
        out.assign (ref.size(), std::numeric_limits<float>::quiet_NaN());
        // The cut is reference dB minus processed dB. Reference 1.0 and processed 0.25 give 0 -
        // (-12.04) = 12.04 dB, and a louder processed level gives a negative cut. Processed levels
        // are read at the reference's window indexes, so the processed render must give at least
        // as many windows.
        for (size_t w = 0; w < ref.size(); ++w)
            if (ref[w] > 0.0 && ref[w] >= gate)
                out[w] = (float) (toDb (ref[w]) - toDb (processedLevels[(size_t) m][w]));
    }
    return cuts;
}

std::vector<float> monoOf (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> mono ((size_t) audio.getNumSamples(), 0.0f);
    // Each channel is scaled by 1/channels before summing, so two identical channels give back the
    // same signal.
    const float scale = 1.0f / (float) std::max (1, audio.getNumChannels());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::addWithMultiply (mono.data(), audio.getReadPointer (ch), scale, (int) mono.size());
    return mono;
}

std::array<std::optional<double>, numBands> largestCutPerBand (const CutsOverTime& overTime)
{
    std::array<std::optional<double>, numBands> largest;
    // value_or(0.0) seeds each band's maximum with 0, so a band whose counted cuts are all
    // negative reports 0. A band with only NaN stays empty.
    for (int m = 0; m < numBands; ++m)
        for (auto cut : overTime.cutDb[(size_t) m])
            if (! std::isnan (cut))
                largest[(size_t) m] = std::max (largest[(size_t) m].value_or (0.0), (double) cut);
    return largest;
}
} // namespace kv3render

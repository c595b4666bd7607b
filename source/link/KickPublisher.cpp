/*
 * Measures a Kick instance's audio and publishes its spectrum. measure low-passes the input into
 * kickBuffer at the clamped detection frequency and returns the block peak. publishSpectrum
 * reduces the analyser's bins into a slot's 256 bands, and publishSpectrumIfChanged skips that
 * work while both the slot and the analyser's frame count match the last publish.
 */
#include "link/KickPublisher.h"

namespace kv3
{
void KickPublisher::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    // measure writes n samples here, so n must not exceed the maxBlockSize given to prepare.
    kickBuffer.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
    prepareFilter (lowpass, design::lowPass (rate, 150.0, 0.707));
    // the fresh coefficients are not the learned cutoff's: force a redesign in the next block
    lowpassHz = -1.0f;
    publishedSlot = nullptr;
}

float KickPublisher::measure (const float* input, int n, float detectHz) noexcept
{
    const float cutoff = juce::jlimit (40.0f, 800.0f, detectHz);
    // The filter is redesigned only when the clamped value moves, so detectHz values of 20 and 30
    // both give 40 and redesign once.
    if (cutoff != lowpassHz)
    {
        lowpassHz = cutoff;
        writeCoefficients (lowpass, design::kickLowPass (sampleRate, cutoff));
    }

    filterRun (lowpass, input, kickBuffer.data(), n);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (kickBuffer[(size_t) i]));
    return peak;
}

void KickPublisher::publishSpectrum (KickSlot& slot, const LearnAnalyser::Spectrum& spectrum, const BandMap& map) noexcept
{
    for (size_t b = 0; b < (size_t) numSpectrumBands; ++b)
    {
        float highest = 0.0f;
        // Bin ranges are inclusive; a band whose lastBin is below its firstBin publishes 0.
        for (int k = map.firstBin[b]; k <= map.lastBin[b]; ++k)
            highest = std::max (highest, spectrum[(size_t) k].get());
        slot.bands[b] = highest;
    }
}
} // namespace kv3

namespace kv3
{
void KickPublisher::publishSpectrumIfChanged (KickSlot& slot, const LearnAnalyser& analyser, const BandMap& map) noexcept
{
    if (&slot == publishedSlot && analyser.framesAnalysed() == publishedFrame)
        return;
    publishSpectrum (slot, analyser.inputSpectrum(), map);
    publishedSlot = &slot;
    publishedFrame = analyser.framesAnalysed();
}
} // namespace kv3

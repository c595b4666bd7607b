/*
 * Sends up to two channels through one half-band oversampler in pieces no longer than its prepared
 * block. When clipping is on, the oversampled samples above 70 % of the ceiling are bent with a
 * tanh knee before the signal is filtered back down. process does nothing until prepare has run.
 */
#include "engine/CeilingStage.h"

#include "engine/Biquad.h"

namespace kv3
{
void CeilingStage::prepare (int channels, int maxBlockSize)
{
    // both channels always share the lanes of one oversampler; a mono layout leaves the second idle
    oversamplerChannels = juce::jlimit (1, 2, channels);
    // A block size of 0 still prepares room for one sample, and the latency is read only after the
    // oversampler is built.
    oversampler.prepare (std::max (1, maxBlockSize));
    latency = (int) std::lround (oversampler.latencySamples());
}

float CeilingStage::shape (float s, float ceiling, float knee) noexcept
{
    const float magnitude = std::abs (s);
    if (magnitude <= knee)
        return s;
    const float range = ceiling - knee;
    // The curve approaches the ceiling but never reaches it: with ceiling 1 and knee 0.7, a sample
    // of 1.0 becomes 0.7 + 0.3 tanh(1), about 0.93. A zero or negative range sets the sample
    // straight to the ceiling.
    const float bent = range > 0.0f ? knee + range * std::tanh ((magnitude - knee) / range) : ceiling;
    return s < 0.0f ? -bent : bent;
}

void CeilingStage::shapeAll (float* samples, int count, float ceiling, float knee) noexcept
{
    const auto limit = FloatLanes::broadcast (knee);
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // shape() returns a sample at or under the knee unchanged: skipping such groups is exact
        if (! FloatLanes::load (samples + i).magnitude().anyAbove (limit))
            continue;
        for (int k = i; k < i + 4; ++k)
            samples[k] = shape (samples[k], ceiling, knee);
    }
    for (; i < count; ++i)
        samples[i] = shape (samples[i], ceiling, knee);
}

void CeilingStage::processPiece (float* const* channels, int used, int n, bool clipperOn, float ceilingDb) noexcept
{
    auto* up = oversampler.up (channels, used, n);
    if (clipperOn)
    {
        const float ceiling = decibelsToGain (ceilingDb);
        // The oversampled buffer holds both channels' lanes, so it has factor times two samples
        // per input sample.
        shapeAll (up, HalfBandOversampler::factor * 2 * n, ceiling, 0.7f * ceiling);
    }
    oversampler.down (channels, used, n);
}

void CeilingStage::process (juce::AudioBuffer<float>& buffer, int channels, int n, bool clipperOn, float ceilingDb) noexcept
{
    if (oversamplerChannels == 0 || n <= 0)
        return;

    // At least one channel is used, and never more than were prepared or than the buffer has.
    const int used = std::min (std::max (1, channels), std::min (oversamplerChannels, buffer.getNumChannels()));
    n = std::min (n, buffer.getNumSamples());
    // Each piece stays within the oversampler's prepared block size.
    for (int start = 0; start < n; start += oversampler.maxBlockSize())
    {
        float* pieces[2] = { buffer.getWritePointer (0, start), used > 1 ? buffer.getWritePointer (1, start) : nullptr };
        processPiece (pieces, used, std::min (oversampler.maxBlockSize(), n - start), clipperOn, ceilingDb);
    }
}
} // namespace kv3

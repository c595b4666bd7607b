#pragma once

#include "engine/HalfBandOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv3
{
/** The true-peak ceiling: the signal always runs through a 4x oversampler (so the latency never
    depends on the switch); when on, a tanh knee above 70 % of the ceiling bends the oversampled
    samples under it before the signal is filtered back down. */
class CeilingStage
{
public:
    /** Rebuilds the oversampler for a channel count and block size. Allocates. */
    void prepare (int channels, int maxBlockSize);

    /** Processes the first channels of the block in place. */
    void process (juce::AudioBuffer<float>& buffer, int channels, int n, bool clipperOn, float ceilingDb) noexcept;

    /** Latency in samples, rounded to the nearest integer; 0 before prepare. */
    int latencySamples() const noexcept { return latency; }
    int preparedChannels() const noexcept { return oversamplerChannels; }

    /** The knee curve on one oversampled sample. */
    static float shape (float sample, float ceiling, float knee) noexcept;

    /** The knee curve over a run of samples; groups of four that stay under the knee are left as they are. */
    static void shapeAll (float* samples, int count, float ceiling, float knee) noexcept;

private:
    void processPiece (float* const* channels, int used, int n, bool clipperOn, float ceilingDb) noexcept;

    HalfBandOversampler oversampler;
    int oversamplerChannels = 0;
    int latency = 0;
};
} // namespace kv3

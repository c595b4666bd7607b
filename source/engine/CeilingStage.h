#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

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

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversamplerChannels = 0;
    int latency = 0;
};
} // namespace kv3

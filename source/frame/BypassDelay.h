#pragma once

#include <juce_dsp/juce_dsp.h>

namespace kv3
{
/** Delays the main channels by the reported latency while the host bypasses the plug-in, so that
    bypassed and processed audio stay aligned. */
class BypassDelay
{
public:
    void prepare (double sampleRate, int maxBlockSize, int latency);
    void process (juce::AudioBuffer<float>& buffer, int channels, int latency) noexcept;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> delay;
    bool prepared = false;
};
} // namespace kv3

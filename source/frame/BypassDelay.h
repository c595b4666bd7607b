#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kv3
{
/** Delays the main channels by the reported latency while the host bypasses the plug-in, so that
    bypassed and processed audio stay aligned. A ring per channel whose length is a power of two, so a
    bypassed instance costs a copy per sample and nothing more. */
class BypassDelay
{
public:
    void prepare (double sampleRate, int maxBlockSize, int latency);
    void process (juce::AudioBuffer<float>& buffer, int channels, int latency) noexcept;

private:
    static constexpr int maxChannels = 2;
    std::vector<float> ring[maxChannels];
    int mask = 0;
    int writePosition = 0;
};
} // namespace kv3

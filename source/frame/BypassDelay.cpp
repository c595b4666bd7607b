#include "frame/BypassDelay.h"

namespace kv3
{
void BypassDelay::prepare (double sampleRate, int maxBlockSize, int latency)
{
    delay.prepare ({ sampleRate, (juce::uint32) std::max (1, maxBlockSize), 2 });
    delay.setMaximumDelayInSamples (latency + maxBlockSize + 16);
    delay.reset();
    prepared = true;
}

void BypassDelay::process (juce::AudioBuffer<float>& buffer, int channels, int latency) noexcept
{
    if (! prepared || latency <= 0)
        return;

    const int samplesBack = std::min (latency, delay.getMaximumDelayInSamples());
    for (int ch = 0; ch < std::min (channels, 2); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            delay.pushSample (ch, data[i]);
            data[i] = delay.popSample (ch, (float) samplesBack);
        }
    }
}
} // namespace kv3

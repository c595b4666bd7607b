/*
 * Delays the main channels of a bypassed block by the given latency through a power-of-two ring
 * per channel. Each sample is stored first, then the sample samplesBack positions earlier is read
 * back into the buffer.
 */
#include "frame/BypassDelay.h"

namespace kv3
{
void BypassDelay::prepare (double, int maxBlockSize, int latency)
{
    const int needed = std::max (1, latency + maxBlockSize + 16);
    // For example, latency 64 with 512-sample blocks needs 592 samples, so the ring is 1024 long
    // and the mask is 1023.
    const int length = juce::nextPowerOfTwo (needed + 1);
    for (auto& channel : ring)
        channel.assign ((size_t) length, 0.0f);
    mask = length - 1;
    writePosition = 0;
}

void BypassDelay::process (juce::AudioBuffer<float>& buffer, int channels, int latency) noexcept
{
    if (mask == 0 || latency <= 0)
        return;

    // Clamped to the mask, so the read stays inside the ring even for a latency longer than it.
    const int samplesBack = std::min (latency, mask);
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < std::min (channels, maxChannels); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto* history = ring[ch].data();
        for (int i = 0, w = writePosition; i < n; ++i, w = (w + 1) & mask)
        {
            history[w] = data[i];
            data[i] = history[(w - samplesBack) & mask];
        }
    }
    writePosition = (writePosition + n) & mask;
}
} // namespace kv3

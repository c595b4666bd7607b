/*
 * Crossfades the ducked output toward the difference between the signal kept before the ducking
 * and the ducked signal. beginBlock sets the target and says whether keepInput must run. keepInput
 * must come before the ducking and apply after it, within the same block. Both the mix and the
 * gate move by one step per sample.
 */
#include "engine/DeltaListen.h"

#include <algorithm>
#include <cmath>

namespace kv3
{
void DeltaListen::prepare (double sampleRate, int maxBlockSize, bool on)
{
    for (auto& channel : input)
        channel.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
    // One full fade takes fadeSeconds: at 48 kHz the step is 1/960.
    step = (float) (1.0 / std::max (1.0, sampleRate * fadeSeconds));
    // Starts already at the target, so preparing never fades.
    current = target = on ? 1.0f : 0.0f;
    gate = 0.0f;
}

bool DeltaListen::beginBlock (bool on) noexcept
{
    target = on ? 1.0f : 0.0f;
    return target > 0.0f || current > 0.0f;
}

void DeltaListen::keepInput (const float* const* channels, int numChannels, int n) noexcept
{
    const int count = std::min (n, (int) input[0].size());
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        std::copy (channels[ch], channels[ch] + count, input[ch].begin());
}

void DeltaListen::apply (float* const* channels, int numChannels, int n, int cutBegin, int cutEnd) noexcept
{
    if (target == 0.0f && current == 0.0f)
        return;

    const int count = std::min (n, (int) input[0].size());
    float mixEnd = current, gateEnd = gate;
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        float m = current, passed = gate;
        float* samples = channels[ch];
        const float* entering = input[ch].data();
        for (int i = 0; i < count; ++i)
        {
            m = target > m ? std::min (target, m + step) : std::max (target, m - step);
            passed = i >= cutBegin && i < cutEnd ? 1.0f : std::max (0.0f, passed - step);
            const float removed = passed * (entering[i] - samples[i]);
            // The result is (1 - m) times the ducked sample plus m times the gated difference.
            samples[i] += m * (removed - samples[i]);
        }
        mixEnd = m;
        gateEnd = passed;
    }
    // Each channel starts from the same mix and gate, so storing the last channel's end values
    // keeps them in step.
    current = mixEnd;
    gate = gateEnd;
}
} // namespace kv3

/*
 * Applies a block's output gain ramp and then a smoothed polarity factor. The order is beginBlock,
 * then applyGain and applyPolarity for each channel, then endBlock, which carries the state into
 * the next block.
 */
#include "engine/OutputStage.h"

#include "engine/Biquad.h"
#include "engine/OnePole.h"

#include <utility>

namespace kv3
{
void OutputStage::prepare (double sampleRate, float phasePolarity) noexcept
{
    gainStart = gainTarget = 1.0f;
    started = false;
    polarity = polarityAfterChannel = phasePolarity;
    // At 48 kHz this is exp(-1 / 720), about 0.99861.
    polarityCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.015));
}

void OutputStage::beginBlock (float targetDb) noexcept
{
    gainTarget = decibelsToGain (targetDb);
    // exchange returns the old flag, so only the first block starts at its own target.
    if (! std::exchange (started, true))
        gainStart = gainTarget;
    polarityAfterChannel = polarity;
}

void OutputStage::applyGain (float* samples, int n) const noexcept
{
    if (n <= 0)
        return;
    // Example: a start of 1, a target of 2 and n = 4 give a step of 0.25 and factors 1, 1.25, 1.5
    // and 1.75.
    const float step = (gainTarget - gainStart) / (float) n;
    for (int i = 0; i < n; ++i)
        samples[i] *= gainStart + (float) i * step;
}

void OutputStage::applyPolarity (float* samples, int n, float phasePolarity) noexcept
{
    const float a = polarityCoefficient;
    // Each channel starts from the block's starting polarity. Only endBlock advances it, so every
    // channel follows the same glide.
    float p = polarity;
    if (OnePole::settled (p, phasePolarity, a))
    {
        // a settled polarity is one factor for the whole block, and 1 changes no sample
        if (p != 1.0f)
            for (int i = 0; i < n; ++i)
                samples[i] *= p;
        polarityAfterChannel = p;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        p = OnePole::step (p, phasePolarity, a);
        samples[i] *= p;
    }
    polarityAfterChannel = p;
}

void OutputStage::endBlock() noexcept
{
    gainStart = gainTarget;
    polarity = polarityAfterChannel;
}
} // namespace kv3

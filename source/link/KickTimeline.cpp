/*
 * Publishes a Kick's key step by step of the timeline. process cuts each block at keyStepSamples
 * boundaries, measureChunk takes each chunk's held band peaks and low-passed peak, and
 * publishChunk merges chunks of one step into `step` and rewrites that step's ring entry after
 * every chunk. stepSlot, stepOwner, stepIndex and step carry a partly filled step across blocks.
 * prepare and each non-publishing block clear stepSlot, so the next chunk always starts a fresh
 * step.
 */
#include "link/KickTimeline.h"

#include <algorithm>
#include <cmath>

namespace kv3
{
void KickTimeline::prepare (double rate) noexcept
{
    sampleRate = rate;
    for (int m = 0; m < numBands; ++m)
        writeCoefficients (bandBank[(1 + m) / 4], (1 + m) % 4, design::bandPass (rate, bandFrequency (m), 1.2));
    bandBank[0].reset();
    bandBank[1].reset();
    bandHold.fill (0.0f);
    stepSlot = nullptr;
    stepIndex = noTimelinePosition;
}

KeyStepValues KickTimeline::measureChunk (const float* input, const float* lowpassed, int length) noexcept
{
    KeyStepValues chunk;
    if (input == nullptr)
    {
        bandHold.fill (0.0f);
        return chunk;
    }

    float lanePeaks[8];
    runParallelPeaks (bandBank[0], bandBank[1], input, length, lanePeaks, nullptr);
    // The decay is per chunk, not per sample: 32 samples at 48 kHz give exp(-32 / 960), about
    // 0.967.
    const float release = (float) std::exp (-length / (sampleRate * bandReleaseSeconds));
    for (int m = 0; m < numBands; ++m)
    {
        auto& hold = bandHold[(size_t) m];
        hold = std::max (lanePeaks[1 + m], hold * release);
        chunk.bands[(size_t) m] = hold;
    }
    for (int i = 0; lowpassed != nullptr && i < length; ++i)
        chunk.level = std::max (chunk.level, std::abs (lowpassed[i]));
    return chunk;
}

void KickTimeline::publishChunk (KickSlot& slot, std::int64_t position, const KeyStepValues& chunk, int length) noexcept
{
    const auto index = keyStepOf (position);
    // Example: position 70 is step 2, offset 6; position -5 is step -1, offset 27.
    const int offset = (int) (position - index * keyStepSamples);
    const auto owner = slot.owner.get();
    // A chunk extends the step only when slot, claim, step and start all follow on; a gap or a new
    // owner starts an empty step at this offset, so values never mix.
    const bool continues = &slot == stepSlot && owner == stepOwner && index == stepIndex && offset == step.end;
    if (! continues)
    {
        stepSlot = &slot;
        stepOwner = owner;
        stepIndex = index;
        step = { offset, offset, {} };
    }

    step.end = offset + length;
    step.values.level = std::max (step.values.level, chunk.level);
    for (size_t m = 0; m < chunk.bands.size(); ++m)
        step.values.bands[m] = std::max (step.values.bands[m], chunk.bands[m]);
    slot.timeline.write (owner, index, step);
}

void KickTimeline::process (KickSlot* slot, std::int64_t position, const float* input, const float* lowpassed, int n) noexcept
{
    const bool publishing = slot != nullptr && position != noTimelinePosition;
    if (! publishing)
        stepSlot = nullptr;

    for (int i = 0; i < n;)
    {
        // chunks end on the timeline's step boundaries, so that each one belongs to a single step
        int length = n - i;
        if (publishing)
        {
            const auto at = position + i;
            // Example: at = 70 ends at the boundary 96, so length is at most 26.
            length = std::min (length, (int) ((keyStepOf (at) + 1) * keyStepSamples - at));
        }
        const auto chunk = measureChunk (input != nullptr ? input + i : nullptr, lowpassed != nullptr ? lowpassed + i : nullptr, length);
        if (publishing)
            publishChunk (*slot, position + i, chunk, length);
        i += length;
    }
}
} // namespace kv3

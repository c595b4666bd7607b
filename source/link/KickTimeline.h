#pragma once

#include "engine/BiquadLanes.h"
#include "link/GroupBus.h"

namespace kv3
{
/** The Kick role's key on the timeline. Every block it runs six band-passes (the ducking bands, as a
    side-chain key is measured) over the kick; with a running transport it publishes, step by step of
    the timeline, the peak of the low-passed kick and of each band, so that a Bass instance can take
    the key of exactly the audio it is processing, whatever the blocks and the order of the tracks.

    The band peaks are held with a short release, so that the weights they give the ducking bands
    are those of the kick's recent cycles rather than of the fraction of a low cycle one step sees. */
class KickTimeline
{
public:
    static constexpr double bandReleaseSeconds = 0.02;

    void prepare (double sampleRate) noexcept;

    /** `lowpassed` is the kick after its detection low-pass, `input` the kick itself (null: silence).
        Publishes into the slot when both it and the position are there; the position is the
        timeline's at the block's first sample, or noTimelinePosition. */
    void process (KickSlot* slot, std::int64_t position, const float* input, const float* lowpassed, int n) noexcept;

private:
    void publishChunk (KickSlot& slot, std::int64_t position, const KeyStepValues& chunk, int length) noexcept;
    KeyStepValues measureChunk (const float* input, const float* lowpassed, int length) noexcept;

    BiquadLanes bandBank[2];
    std::array<float, numBands> bandHold {};
    double sampleRate = 44100.0;

    // the step being published, continued by the next chunk when it follows on directly
    const KickSlot* stepSlot = nullptr;
    std::uint32_t stepOwner = 0;
    std::int64_t stepIndex = noTimelinePosition;
    KeyStep step;
};
} // namespace kv3

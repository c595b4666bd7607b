#pragma once

#include "engine/Biquad.h"

#include <vector>

namespace kv3
{
/** The sub-cut high-pass. The filter always runs; hpf_on only crossfades between dry and filtered
    along a 15 ms exponential so that switching never clicks. */
class SubCutStage
{
public:
    void prepare (double sampleRate, int maxBlockSize, bool on, float frequency);
    void updateCoefficients (float frequency) noexcept;

    /** Processes one channel; every channel of a block starts from the same stored mix. */
    void process (int channel, float* samples, int n, bool on) noexcept;

    /** Stores the mix reached by the last processed channel for the next block. */
    void endBlock() noexcept { mix = mixAfterChannel; }

    float currentMix() const noexcept { return mix; }

private:
    Filter filter[2];
    std::vector<float> filtered;
    double sampleRate = 44100.0;
    float fadeCoefficient = 0.0f;
    float mix = 0.0f, mixAfterChannel = 0.0f;
};
} // namespace kv3

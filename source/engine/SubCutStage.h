#pragma once

#include "engine/BiquadLanes.h"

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

    /** Processes the first one or two channels in place; both follow the same fade. */
    void process (float* const* channels, int numChannels, int n, bool on) noexcept;

    float currentMix() const noexcept { return mix; }

private:
    static void blend (float* samples, const float* highPassed, float mix, int n) noexcept;

    BiquadLanes filter; // lanes 0 and 1 are the channels
    std::vector<float> filtered[2], fade;
    double sampleRate = 44100.0;
    float fadeCoefficient = 0.0f;
    float mix = 0.0f;
};
} // namespace kv3

#pragma once

#include "engine/FloatLanes.h"

#include <vector>

namespace kv3
{
/** 4x oversampling of one or two channels through two cascaded 2x polyphase half-band IIR stages:
    the framework's maximum-quality design (the same all-pass sections, coefficients and order of
    operations, so the same samples), with both channels and both polyphase paths side by side in
    four lanes and both stages fused into one pass each way. */
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;
    static constexpr int maxSections = 4;

    /** Designs the stages and sizes the oversampled buffer. Allocates: prepare time only. */
    void prepare (int maxBlockSize);
    void reset() noexcept;

    /** Upsamples n <= maxBlockSize samples of the first one or two channels. The result holds 2n lane
        groups of four floats: channel 0's samples 2j and 2j+1 of the 4x signal, then channel 1's. */
    float* up (const float* const* channels, int numChannels, int n) noexcept;

    /** Filters the (possibly modified) 4x signal back down into the channels. */
    void down (float* const* channels, int numChannels, int n) noexcept;

    int maxBlockSize() const noexcept { return maxBlock; }

    /** The framework's latency figure for this design, in samples at the base rate. */
    float latencySamples() const noexcept { return latency; }

    /** One 2x stage direction: lanes (direct, delayed, direct, delayed) of each all-pass section. */
    struct alignas (16) Allpasses
    {
        float alpha[maxSections][4] {};
        float state[maxSections][4] {};
        int sections = 0;
    };

private:
    bool isFrameworkDesign() const noexcept;

    Allpasses up1, up2, down2, down1;
    std::vector<float> storage;
    float* oversampled = nullptr; // 16-byte aligned, inside storage
    FloatLanes delay2 {}, delay1 {};
    int maxBlock = 0;
    float latency = 0.0f;
};
} // namespace kv3

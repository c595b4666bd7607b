#pragma once

#include "engine/Biquad.h"
#include "engine/FloatLanes.h"

namespace kv3
{
/** Four biquads side by side in transposed direct form II, one per lane, with their coefficients
    (written in place by writeCoefficients) and their state. Each lane computes exactly what the
    framework's IIR filter computes for the same coefficients, in the same order of operations,
    and its state snaps to zero below 1e-8 at the end of every run as the framework's does. */
struct alignas (16) BiquadLanes
{
    float b0[4] { 1, 1, 1, 1 }, b1[4] {}, b2[4] {}, a1[4] {}, a2[4] {};
    float s1[4] {}, s2[4] {};

    void reset() noexcept;
    void snapToZero() noexcept;
};

/** The two channels of a block through a cascade of sections (lanes 0 and 1 of each are the channels).
    With one channel, lane 1 runs on silence. out may be the same arrays as in. */
void runStereoCascade (BiquadLanes* sections, int numSections, const float* const* in, float* const* out,
                       int numChannels, int n) noexcept;

/** Eight biquads on the same mono input (lanes 0-3 of the first bank, then the second): writes the
    largest magnitude each one's output reached into peaks, and lane 0's output into lane0Output when
    that is not null. */
void runParallelPeaks (BiquadLanes& first, BiquadLanes& second, const float* input, int n, float* peaks,
                       float* lane0Output) noexcept;
} // namespace kv3

/*
 * Runs banks of four transposed direct form II biquads side by side in SIMD lanes, one filter per
 * lane. runStereoCascade feeds the two channels of a block through a chain of banks in lanes 0 and
 * 1. runParallelPeaks feeds one mono signal to all eight lanes of two banks and reports each
 * lane's peak output. Both load coefficients and state into a local Section per bank, run the
 * whole block there, then write the state back with the framework's snap to zero, so consecutive
 * calls continue as one filter.
 */
#include "engine/BiquadLanes.h"

namespace kv3
{
namespace
{
    /** One bank's coefficients and state held in registers for a run. */
    struct Section
    {
        // z1 and z2 are each lane's two state registers, loaded from s1 and s2.
        FloatLanes b0, b1, b2, a1, a2, z1, z2;

        Section() = default;
        explicit Section (const BiquadLanes& s) noexcept
            : b0 (FloatLanes::load (s.b0)), b1 (FloatLanes::load (s.b1)), b2 (FloatLanes::load (s.b2)),
              a1 (FloatLanes::load (s.a1)), a2 (FloatLanes::load (s.a2)), z1 (FloatLanes::load (s.s1)),
              z2 (FloatLanes::load (s.s2))
        {
        }

        FloatLanes step (FloatLanes x) noexcept
        {
            // One sample on all four lanes, in the framework filter's order: the output comes from
            // b0 and the first state, then both states update from the input and that output.
            const FloatLanes y = x * b0 + z1;
            z1 = x * b1 - y * a1 + z2;
            z2 = x * b2 - y * a2;
            return y;
        }

        void storeState (BiquadLanes& s) const noexcept
        {
            z1.store (s.s1);
            z2.store (s.s2);
            // Snapping happens only where a run ends, not on every sample.
            s.snapToZero();
        }
    };

    template <int numSections>
    void cascade (BiquadLanes* banks, const float* in0, const float* in1, float* out0, float* out1, int n) noexcept
    {
        // spelled out per count so that the sections' state stays in registers across the run
        Section s[numSections];
        for (int k = 0; k < numSections; ++k)
            s[k] = Section (banks[k]);

        alignas (16) float lanes[4];
        for (int i = 0; i < n; ++i)
        {
            // Lanes 2 and 3 are always fed zeros. A mono block also feeds zeros to lane 1, whose
            // output is then dropped.
            auto x = FloatLanes::of (in0[i], in1 != nullptr ? in1[i] : 0.0f, 0.0f, 0.0f);
            for (int k = 0; k < numSections; ++k)
                x = s[k].step (x);
            x.store (lanes);
            out0[i] = lanes[0];
            if (out1 != nullptr)
                out1[i] = lanes[1];
        }

        // State goes back to the banks only after the whole run, so the next call carries on from
        // here.
        for (int k = 0; k < numSections; ++k)
            s[k].storeState (banks[k]);
    }

    template <bool keepLane0>
    void parallelPeaks (BiquadLanes& first, BiquadLanes& second, const float* input, int n, float* peaks,
                        float* lane0Output) noexcept
    {
        Section a (first), b (second);
        auto peakA = FloatLanes::broadcast (0.0f), peakB = peakA;
        for (int i = 0; i < n; ++i)
        {
            // Every lane of both banks sees the same sample, so the eight filters differ only in
            // their coefficients.
            const auto x = FloatLanes::broadcast (input[i]);
            const auto ya = a.step (x);
            const auto yb = b.step (x);
            // Peaks start at 0 on each call, so they cover this run only.
            peakA = FloatLanes::max (ya.magnitude(), peakA);
            peakB = FloatLanes::max (yb.magnitude(), peakB);
            if constexpr (keepLane0)
                lane0Output[i] = ya.lane0();
        }
        a.storeState (first);
        b.storeState (second);

        // peaks must take eight values: the first bank's lanes 0-3, then the second bank's.
        alignas (16) float lanes[8];
        peakA.store (lanes);
        peakB.store (lanes + 4);
        for (int m = 0; m < 8; ++m)
            peaks[m] = lanes[m];
    }
} // namespace

void BiquadLanes::reset() noexcept
{
    // Only the state is cleared; the coefficients stay as last written.
    for (int lane = 0; lane < 4; ++lane)
        s1[lane] = s2[lane] = 0.0f;
}

void BiquadLanes::snapToZero() noexcept
{
    for (int lane = 0; lane < 4; ++lane)
    {
        // the framework filter's own snapping, so that both forms leave the same state behind
        juce::dsp::util::snapToZero (s1[lane]);
        juce::dsp::util::snapToZero (s2[lane]);
    }
}

void runStereoCascade (BiquadLanes* sections, int numSections, const float* const* in, float* const* out,
                       int numChannels, int n) noexcept
{
    // Empty blocks, no channels or no sections leave both the buffers and the state untouched.
    if (n <= 0 || numChannels <= 0 || numSections <= 0)
        return;
    const bool stereo = numChannels > 1;
    const float* in1 = stereo ? in[1] : nullptr;
    float* out1 = stereo ? out[1] : nullptr;
    switch (numSections)
    {
        case 1: cascade<1> (sections, in[0], in1, out[0], out1, n); break;
        case 2: cascade<2> (sections, in[0], in1, out[0], out1, n); break;
        case 6: cascade<6> (sections, in[0], in1, out[0], out1, n); break;
        default:
            // counts no stage uses: section after section, each over the whole run
            for (int k = 0; k < numSections; ++k)
                cascade<1> (sections + k, k == 0 ? in[0] : out[0], k == 0 ? in1 : out1, out[0], out1, n);
            break;
    }
}

void runParallelPeaks (BiquadLanes& first, BiquadLanes& second, const float* input, int n, float* peaks,
                       float* lane0Output) noexcept
{
    // Choosing the template here keeps the per-sample loop free of a null test.
    if (lane0Output != nullptr)
        parallelPeaks<true> (first, second, input, n, peaks, lane0Output);
    else
        parallelPeaks<false> (first, second, input, n, peaks, nullptr);
}
} // namespace kv3

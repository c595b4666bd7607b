#include "engine/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace kv3
{
namespace
{
    using Design = juce::dsp::FilterDesign<float>;
    using Allpasses = HalfBandOversampler::Allpasses;

    /** The framework's polyphase all-pass stage for one direction: its coefficient list is the direct
        path's sections then the delayed path's after its pure delay, and the first half (rounded up)
        of that list runs on the direct path. */
    Allpasses designStage (float transitionWidth, float stopbandDb)
    {
        const auto structure = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
        std::vector<float> list;
        for (int i = 0; i < structure.directPath.size(); ++i)
            list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        const int total = (int) list.size();
        const int directSections = total - total / 2;
        jassert (directSections <= HalfBandOversampler::maxSections);

        Allpasses stage;
        stage.sections = std::min (directSections, HalfBandOversampler::maxSections);
        for (int k = 0; k < HalfBandOversampler::maxSections; ++k)
        {
            const auto delayedIndex = (size_t) (directSections + k);
            // a missing section is alpha 1 on a zero state, which passes its input unchanged
            const float direct = k < stage.sections ? list[(size_t) k] : 1.0f;
            const float delayed = k < stage.sections && delayedIndex < list.size() ? list[delayedIndex] : 1.0f;
            const float lanes[4] = { direct, delayed, direct, delayed };
            std::copy (lanes, lanes + 4, stage.alpha[k]);
        }
        return stage;
    }

    /** A stage's state held in registers for a run, for a count of sections known when compiling. A
        stage with fewer sections runs the missing ones as alpha 1 on a zero state, which passes its
        input unchanged. */
    template <int numSections>
    struct AllpassRun
    {
        const Allpasses& stage;
        FloatLanes state[numSections];

        explicit AllpassRun (const Allpasses& s) noexcept : stage (s)
        {
            for (int k = 0; k < numSections; ++k)
                state[k] = FloatLanes::load (s.state[k]);
        }

        FloatLanes step (FloatLanes x) noexcept
        {
            for (int k = 0; k < numSections; ++k)
            {
                const auto alpha = FloatLanes::load (stage.alpha[k]);
                const auto y = alpha * x + state[k];
                state[k] = x - alpha * y;
                x = y;
            }
            return x;
        }

        void storeState (Allpasses& s) const noexcept
        {
            for (int k = 0; k < numSections; ++k)
            {
                state[k].store (s.state[k]);
                // the framework snaps every stage's state to zero after each block
                for (auto& v : s.state[k])
                    juce::dsp::util::snapToZero (v);
            }
        }
    };

    template <int firstSections, int secondSections>
    void upsample (Allpasses& up1, Allpasses& up2, const float* left, const float* right, float* oversampled, int n) noexcept
    {
        AllpassRun<firstSections> first (up1);
        AllpassRun<secondSections> second (up2);
        for (int i = 0; i < n; ++i)
        {
            const float r = right != nullptr ? right[i] : 0.0f;
            const auto twice = first.step (FloatLanes::of (left[i], left[i], r, r));
            second.step (twice.pairFirsts()).store (oversampled + 8 * i);
            second.step (twice.pairSeconds()).store (oversampled + 8 * i + 4);
        }
        first.storeState (up1);
        second.storeState (up2);
    }

    /** Two path outputs of a stage going down: (the previous delayed output + this direct one) / 2 in
        lanes 0 and 2; delay becomes this delayed output. */
    FloatLanes joinPaths (FloatLanes paths, FloatLanes& delay) noexcept
    {
        const auto out = (delay + paths) * FloatLanes::broadcast (0.5f);
        delay = paths.pairSeconds();
        return out;
    }

    template <int secondSections, int firstSections>
    void downsample (Allpasses& down2, Allpasses& down1, FloatLanes& delay2, FloatLanes& delay1,
                     const float* oversampled, float* left, float* right, int n) noexcept
    {
        AllpassRun<secondSections> second (down2);
        AllpassRun<firstSections> first (down1);
        auto d2 = delay2, d1 = delay1;
        for (int i = 0; i < n; ++i)
        {
            // each path pair gives one sample: the direct path's output plus the delayed path's previous one
            const auto even = joinPaths (second.step (FloatLanes::load (oversampled + 8 * i)), d2);
            const auto odd = joinPaths (second.step (FloatLanes::load (oversampled + 8 * i + 4)), d2);
            const auto out = joinPaths (first.step (FloatLanes::pairFirstsOf (even, odd)), d1);
            left[i] = out.lane0();
            if (right != nullptr)
                right[i] = out.lane2();
        }
        second.storeState (down2);
        first.storeState (down1);
        delay2 = d2;
        delay1 = d1;
    }
} // namespace

void HalfBandOversampler::prepare (int maxBlockSize)
{
    // the framework's maximum-quality settings for a 4x oversampler: the first 2x stage gets half
    // the transition width, the second 10 dB less stop-band attenuation
    up1 = designStage (0.10f * 0.5f, -90.0f);
    down1 = designStage (0.12f * 0.5f, -75.0f);
    up2 = designStage (0.10f, -90.0f + 10.0f);
    down2 = designStage (0.12f, -75.0f + 10.0f);

    juce::dsp::Oversampling<float> framework (1, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    latency = framework.getLatencyInSamples();

    maxBlock = std::max (1, maxBlockSize);
    storage.assign ((size_t) (8 * maxBlock + 4), 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t> (storage.data());
    oversampled = storage.data() + ((16 - address % 16) % 16) / sizeof (float);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto* stage : { &up1, &up2, &down2, &down1 })
        for (auto& section : stage->state)
            std::fill (section, section + 4, 0.0f);
    delay1 = delay2 = FloatLanes::broadcast (0.0f);
}

bool HalfBandOversampler::isFrameworkDesign() const noexcept
{
    return up1.sections == 4 && up2.sections == 3 && down2.sections == 2 && down1.sections == 3;
}

float* HalfBandOversampler::up (const float* const* channels, int numChannels, int n) noexcept
{
    const float* right = numChannels > 1 ? channels[1] : nullptr;
    // the framework's counts known when compiling keep every state in a register; any other design
    // runs padded to the maximum
    if (isFrameworkDesign())
        upsample<4, 3> (up1, up2, channels[0], right, oversampled, n);
    else
        upsample<maxSections, maxSections> (up1, up2, channels[0], right, oversampled, n);
    return oversampled;
}

void HalfBandOversampler::down (float* const* channels, int numChannels, int n) noexcept
{
    float* right = numChannels > 1 ? channels[1] : nullptr;
    if (isFrameworkDesign())
        downsample<2, 3> (down2, down1, delay2, delay1, oversampled, channels[0], right, n);
    else
        downsample<maxSections, maxSections> (down2, down1, delay2, delay1, oversampled, channels[0], right, n);
}
} // namespace kv3

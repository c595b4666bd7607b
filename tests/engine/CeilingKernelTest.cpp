// The true-peak ceiling's own oversampler against the framework's, which it replaces.

#include "engine/CeilingStage.h"
#include "engine/ReferenceMaterial.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
using namespace kv3;
using kv3test::Material;

/** The straightforward form: the framework's maximum-quality 4x polyphase IIR oversampler and the
    knee applied sample by sample in between. */
class ReferenceCeiling
{
public:
    ReferenceCeiling (int channels, int maxBlock)
        : oversampler ((size_t) channels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        oversampler.initProcessing ((size_t) maxBlock);
        oversampler.reset();
    }

    void process (juce::AudioBuffer<float>& buffer, int channels, int n, bool clipperOn, float ceilingDb)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
        auto up = oversampler.processSamplesUp (block);
        const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
        for (size_t ch = 0; clipperOn && ch < up.getNumChannels(); ++ch)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.getChannelPointer (ch)[i] = CeilingStage::shape (up.getChannelPointer (ch)[i], ceiling, 0.7f * ceiling);
        oversampler.processSamplesDown (block);
    }

    float latency() const { return oversampler.getLatencyInSamples(); }

private:
    juce::dsp::Oversampling<float> oversampler;
};

struct Case
{
    Material material;
    double rate;
    int channels;
    bool clipperOn;
    float level;
};

/** Runs both forms block by block (block sizes vary, as hosts' do) and returns the worst difference. */
float worstDifference (const Case& c)
{
    const int length = 6000, maxBlock = 512;
    const int blocks[] = { 512, 1, 37, 480, 512, 100 };
    std::vector<std::vector<float>> in;
    for (int ch = 0; ch < c.channels; ++ch)
        in.push_back (kv3test::materialSignal (c.material, c.rate, length, ch, c.level));

    CeilingStage fast;
    fast.prepare (c.channels, maxBlock);
    ReferenceCeiling reference (c.channels, maxBlock);
    EXPECT_EQ (fast.latencySamples(), (int) std::lround (reference.latency()));

    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    juce::AudioBuffer<float> a (c.channels, maxBlock), b (c.channels, maxBlock);
    float worst = 0.0f;
    for (int start = 0, k = 0; start < length; ++k)
    {
        const int n = std::min (blocks[k % 6], length - start);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            a.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
            b.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
        }
        fast.process (a, c.channels, n, c.clipperOn, -0.5f);
        reference.process (b, c.channels, n, c.clipperOn, -0.5f);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        start += n;
    }
    return worst;
}

TEST (CeilingKernel, MatchesTheFrameworksOversamplerOnEveryMaterialRateAndLayout)
{
    // Same sections, coefficients and order of operations: the samples agree exactly; the bound only
    // leaves room for a compiler that contracts multiply-adds differently in the two forms.
    for (auto material : kv3test::allMaterials)
        for (double rate : kv3test::allRates)
            for (int channels : { 1, 2 })
                for (bool clipperOn : { false, true })
                {
                    const Case c { material, rate, channels, clipperOn, clipperOn ? 2.5f : 1.0f };
                    EXPECT_LE (worstDifference (c), 1e-6f)
                        << kv3test::nameOf (material) << " " << rate << " Hz, " << channels << " ch, clipper " << clipperOn;
                }
}

TEST (CeilingKernel, SkippingGroupsUnderTheKneeChangesNoSample)
{
    auto x = kv3test::materialSignal (Material::noise, 48000.0, 1001, 0, 1.4f);
    auto expected = x;
    for (auto& s : expected)
        s = CeilingStage::shape (s, 1.0f, 0.7f);
    CeilingStage::shapeAll (x.data(), (int) x.size(), 1.0f, 0.7f);
    EXPECT_EQ (x, expected);
}
} // namespace

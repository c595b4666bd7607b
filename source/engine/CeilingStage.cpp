#include "engine/CeilingStage.h"

#include "engine/Biquad.h"

namespace kv3
{
void CeilingStage::prepare (int channels, int maxBlockSize)
{
    oversamplerChannels = std::max (1, channels);
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t) oversamplerChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing ((size_t) std::max (1, maxBlockSize));
    oversampler->reset();
    latency = (int) std::lround (oversampler->getLatencyInSamples());
}

float CeilingStage::shape (float s, float ceiling, float knee) noexcept
{
    const float magnitude = std::abs (s);
    if (magnitude <= knee)
        return s;
    const float range = ceiling - knee;
    const float bent = range > 0.0f ? knee + range * std::tanh ((magnitude - knee) / range) : ceiling;
    return s < 0.0f ? -bent : bent;
}

void CeilingStage::process (juce::AudioBuffer<float>& buffer, int channels, int n, bool clipperOn, float ceilingDb) noexcept
{
    if (oversampler == nullptr || n <= 0)
        return;

    const int used = std::min (std::max (1, channels), std::min (oversamplerChannels, buffer.getNumChannels()));
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) used, 0, (size_t) n);
    auto up = oversampler->processSamplesUp (block);
    if (up.getNumSamples() == 0)
        return;

    if (clipperOn)
    {
        const float ceiling = decibelsToGain (ceilingDb);
        const float knee = 0.7f * ceiling;
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            auto* samples = up.getChannelPointer (ch);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                samples[i] = shape (samples[i], ceiling, knee);
        }
    }

    oversampler->processSamplesDown (block);
}
} // namespace kv3

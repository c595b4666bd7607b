#include "engine/SubCutStage.h"

#include "engine/OnePole.h"

namespace kv3
{
void SubCutStage::prepare (double rate, int maxBlockSize, bool on, float frequency)
{
    sampleRate = rate;
    for (auto& buffer : filtered)
        buffer.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
    fade.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
    fadeCoefficient = (float) std::exp (-1.0 / (rate * 0.015));
    mix = on ? 1.0f : 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        writeCoefficients (filter, ch, design::highPass (rate, 30.0, 0.707));
    filter.reset();
    updateCoefficients (frequency);
}

void SubCutStage::updateCoefficients (float frequency) noexcept
{
    const auto c = design::subCut (sampleRate, frequency);
    writeCoefficients (filter, 0, c);
    writeCoefficients (filter, 1, c);
}

void SubCutStage::process (float* const* channels, int numChannels, int n, bool on) noexcept
{
    const int used = std::min (numChannels, 2);
    n = std::min (n, (int) filtered[0].size());
    if (used <= 0 || n <= 0)
        return;

    float* highPassed[] = { filtered[0].data(), filtered[1].data() };
    runStereoCascade (&filter, 1, channels, highPassed, used, n);

    const float target = on ? 1.0f : 0.0f;
    if (OnePole::settled (mix, target, fadeCoefficient))
    {
        // a settled fade: the same mix on every sample, and no recursion to wait for; fully off, the
        // dry samples stand as they are (the filter above keeps running, ready for the fade back in)
        if (mix == 0.0f)
            return;
        for (int ch = 0; ch < used; ++ch)
            blend (channels[ch], highPassed[ch], mix, n);
        return;
    }

    // every channel follows the same fade from the same start
    mix = OnePole::run (mix, target, fadeCoefficient, fade.data(), n);
    for (int ch = 0; ch < used; ++ch)
    {
        float* samples = channels[ch];
        const float* hp = highPassed[ch];
        for (int i = 0; i < n; ++i)
            samples[i] = samples[i] + fade[(size_t) i] * (hp[i] - samples[i]);
    }
}

void SubCutStage::blend (float* samples, const float* highPassed, float m, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = samples[i] + m * (highPassed[i] - samples[i]);
}
} // namespace kv3

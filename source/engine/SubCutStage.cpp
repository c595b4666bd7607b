#include "engine/SubCutStage.h"

namespace kv3
{
void SubCutStage::prepare (double rate, int maxBlockSize, bool on, float frequency)
{
    sampleRate = rate;
    for (auto& buffer : filtered)
        buffer.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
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
    const float a = fadeCoefficient;
    float m = mix;
    for (int ch = 0; ch < used; ++ch)
    {
        // every channel follows the fade from the same start
        m = mix;
        float* samples = channels[ch];
        const float* hp = highPassed[ch];
        for (int i = 0; i < n; ++i)
        {
            m = (1.0f - a) * target + a * m;
            const float x = samples[i];
            samples[i] = x + m * (hp[i] - x);
        }
    }
    mix = m;
}
} // namespace kv3

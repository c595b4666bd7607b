#include "engine/SubCutStage.h"

namespace kv3
{
void SubCutStage::prepare (double rate, int maxBlockSize, bool on, float frequency)
{
    sampleRate = rate;
    filtered.assign ((size_t) std::max (0, maxBlockSize), 0.0f);
    fadeCoefficient = (float) std::exp (-1.0 / (rate * 0.015));
    mix = mixAfterChannel = on ? 1.0f : 0.0f;
    for (auto& f : filter)
        prepareFilter (f, design::highPass (rate, 30.0, 0.707));
    updateCoefficients (frequency);
}

void SubCutStage::updateCoefficients (float frequency) noexcept
{
    const auto c = design::subCut (sampleRate, frequency);
    writeCoefficients (filter[0], c);
    writeCoefficients (filter[1], c);
}

void SubCutStage::process (int channel, float* samples, int n, bool on) noexcept
{
    const float target = on ? 1.0f : 0.0f;
    const float a = fadeCoefficient;
    filterRun (filter[channel], samples, filtered.data(), n);
    float m = mix;
    for (int i = 0; i < n; ++i)
    {
        m = (1.0f - a) * target + a * m;
        const float x = samples[i];
        samples[i] = x + m * (filtered[(size_t) i] - x);
    }
    mixAfterChannel = m;
}
} // namespace kv3

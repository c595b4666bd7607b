#include "engine/SubCutStage.h"

namespace kv3
{
void SubCutStage::prepare (double rate, bool on, float frequency)
{
    sampleRate = rate;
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
    auto& hp = filter[channel];
    float m = mix;
    for (int i = 0; i < n; ++i)
    {
        m = (1.0f - a) * target + a * m;
        const float x = samples[i];
        const float h = hp.processSample (x);
        samples[i] = x + m * (h - x);
    }
    hp.snapToZero();
    mixAfterChannel = m;
}
} // namespace kv3

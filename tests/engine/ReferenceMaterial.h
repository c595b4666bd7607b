#pragma once

// The material the engine's fast kernels are compared on against their straightforward forms:
// tones, noise, kicks and a bass line, at every supported sample rate.

#include "support/Signals.h"

#include <string>

namespace kv3test
{
enum class Material { tones, noise, kicks, bass };

inline const char* nameOf (Material m)
{
    switch (m)
    {
        case Material::tones: return "tones";
        case Material::noise: return "noise";
        case Material::kicks: return "kicks";
        case Material::bass: return "bass";
    }
    return "";
}

/** Channel 1 differs from channel 0, so that crossed channels show. */
inline std::vector<float> materialSignal (Material m, double rate, int length, int channel, float level = 1.0f)
{
    switch (m)
    {
        case Material::tones:
            return mix (sine (55.0 + 3.0 * channel, rate, length, 0.4f * level), sine (180.0, rate, length, 0.2f * level));
        case Material::noise:
            return whiteNoise (length, 7u + (unsigned) channel, 0.5f * level);
        case Material::kicks:
            return kickTrain (60.0 - 5.0 * channel, rate, length, (int) (rate / 4), 0.9f * level);
        case Material::bass:
        {
            auto x = sine (41.0, rate, length, 0.6f);
            const auto upper = sine (82.0 + channel, rate, length, 0.3f);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = level * std::tanh (2.0f * (x[i] + upper[i])) * (0.6f + 0.4f * (float) std::sin ((double) i * 6.0 / rate));
            return x;
        }
    }
    return {};
}

constexpr Material allMaterials[] = { Material::tones, Material::noise, Material::kicks, Material::bass };
constexpr double allRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

/** Largest absolute difference of two equally long signals. */
inline float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = a.size() == b.size() ? 0.0f : 1e9f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace kv3test

#pragma once

#include <array>
#include <cmath>

namespace kv3
{
/** The six analysis and ducking bands, 45 Hz to 360 Hz in equal steps of 8^(1/5). */
constexpr int numBands = 6;

inline float bandFrequency (int m) noexcept
{
    return 45.0f * std::pow (8.0f, (float) m / 5.0f);
}

/** Index of the 256-band spectrum band at a centre frequency, by rounded band position. */
inline int spectrumBandAt (float frequency) noexcept
{
    const auto position = std::log (frequency / 20.0f) * 256.0f / std::log (1000.0f);
    const int band = (int) std::lround (position);
    return band < 0 ? 0 : (band > 255 ? 255 : band);
}
} // namespace kv3

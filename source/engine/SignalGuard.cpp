/*
 * Scans blocks of float samples for NaN and infinite values by their bit patterns, and sets any it
 * finds to 0.
 */
#include "engine/SignalGuard.h"

#include <cstdint>
#include <cstring>

namespace kv3
{
namespace
{
constexpr std::uint32_t exponentBits = 0x7f800000u;

inline bool isNonFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // In IEEE 754 single precision, only infinity (zero mantissa) and NaN (non-zero mantissa) have
    // every exponent bit set, so finite values never match.
    return (bits & exponentBits) == exponentBits;
}
} // namespace

bool hasNonFinite (const float* samples, int n) noexcept
{
    std::uint32_t found = 0;
    for (int i = 0; i < n; ++i)
        found |= isNonFinite (samples[i]) ? 1u : 0u;
    return found != 0;
}

void replaceNonFinite (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (isNonFinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace kv3

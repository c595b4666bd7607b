/*
 * Checks SpectrumTransform's in-place magnitude output against a direct double-precision DFT for
 * several inputs: an impulse, a constant, a Nyquist tone, an on-bin sine, a windowed kick and
 * seeded noise. Also checks that a reused transform gives identical output for identical frames.
 */
#include "link/SpectrumTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using kv3::SpectrumTransform;
constexpr int n = SpectrumTransform::size;
constexpr double twoPi = 6.283185307179586476925286766559;

/** |X[k]| for k = 0 .. n / 2 by the defining sum, in double precision. */
std::vector<double> directMagnitudes (const std::vector<float>& x)
{
    // Tables hold one full turn in n steps, so each term looks up its angle instead of computing
    // it.
    std::vector<double> cosines (n), sines (n);
    for (int i = 0; i < n; ++i)
    {
        cosines[(size_t) i] = std::cos (twoPi * i / n);
        sines[(size_t) i] = std::sin (twoPi * i / n);
    }
    std::vector<double> result (n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // k × i is reduced modulo n to pick the table entry, computed in long long so the
            // product cannot overflow int.
            const auto turn = (size_t) ((long long) k * i % n);
            re += x[(size_t) i] * cosines[turn];
            im -= x[(size_t) i] * sines[turn];
        }
        result[(size_t) k] = std::hypot (re, im);
    }
    return result;
}

struct SignalCase
{
    std::string name;
    std::function<float (int)> sample;
};

std::vector<float> noise()
{
    // A fixed seed makes the noise the same on every run.
    std::mt19937 random (7);
    std::normal_distribution<float> gauss;
    std::vector<float> x (n);
    for (auto& v : x)
        v = 0.3f * gauss (random);
    return x;
}

const std::vector<SignalCase> signalCases {
    { "Impulse", [] (int i) { return i == 3 ? 1.0f : 0.0f; } },
    { "Constant", [] (int) { return 0.25f; } },
    { "Nyquist", [] (int i) { return (i % 2 == 0) ? 0.5f : -0.5f; } },
    { "SineOnBin100", [] (int i) { return (float) std::sin (twoPi * 100.0 * i / n); } },
    { "HannWindowedKick", [] (int i) {
          const double hann = 0.5 - 0.5 * std::cos (twoPi * i / n);
          // 55.3 Hz at 48 kHz falls between bins, so its energy spreads across several of them.
          return (float) (hann * std::exp (-i / 900.0) * std::sin (twoPi * 55.3 * i / 48000.0)); } },
    { "Noise", [] (int i) { static const auto x = noise(); return x[(size_t) i]; } },
};

class SpectrumTransformAgainstDefinition : public testing::TestWithParam<SignalCase>
{
};

// Any wrong twiddle, permutation or unpacking step errs by a sizeable share of the peak; float
// rounding stays below a few millionths of it.
TEST_P (SpectrumTransformAgainstDefinition, MatchesTheDefiningSumWithinFloatRounding)
{
    std::vector<float> x (n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = GetParam().sample (i);
    const auto expected = directMagnitudes (x);
    const double peak = *std::max_element (expected.begin(), expected.end());

    // The transform works in a 2n buffer with the frame in its first half and zeros after it; the
    // magnitudes for bins 0 to n / 2 are read back from the front.
    std::vector<float> buffer (2 * n, 0.0f);
    std::copy (x.begin(), x.end(), buffer.begin());
    SpectrumTransform transform;
    transform.magnitudes (buffer.data());

    for (int k = 0; k <= n / 2; ++k)
        ASSERT_NEAR (buffer[(size_t) k], expected[(size_t) k], 4.0e-6 * peak) << "bin " << k;
}

INSTANTIATE_TEST_SUITE_P (Signals, SpectrumTransformAgainstDefinition, testing::ValuesIn (signalCases),
                          [] (const auto& testCase) { return testCase.param.name; });

TEST (SpectrumTransform, RepeatedFramesGiveTheSameSpectrum)
{
    const auto x = noise();
    SpectrumTransform transform;
    std::vector<float> first (2 * n), second (2 * n);
    std::copy (x.begin(), x.end(), first.begin());
    std::copy (x.begin(), x.end(), second.begin());
    transform.magnitudes (first.data());
    transform.magnitudes (second.data());
    // Only bins 0 to n / 2 are compared, and the second call must not be swayed by what the first
    // left behind.
    EXPECT_TRUE (std::equal (first.begin(), first.begin() + n / 2 + 1, second.begin()));
}
} // namespace

#pragma once

// Test signals and measurements shared by the unit, host and render tests.

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace kv3test
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude = 1.0f, double phase = 0.0)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / sampleRate + phase);
    return out;
}

/** Uniform white noise in [-amplitude, amplitude], the same for the same seed. */
inline std::vector<float> whiteNoise (int length, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> out ((size_t) length);
    for (auto& x : out)
        x = uniform (generator);
    return out;
}

/** Element-wise sum of two signals of the same length. */
inline std::vector<float> mix (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out (a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] += b[i];
    return out;
}

/** A kick: a decaying sine with a falling pitch, repeated every period samples. */
inline std::vector<float> kickTrain (double frequency, double sampleRate, int length, int period, float amplitude,
                                     double decaySeconds = 0.08)
{
    std::vector<float> out ((size_t) length, 0.0f);
    for (int start = 0; start < length; start += period)
    {
        double phase = 0.0;
        for (int i = 0; start + i < length && i < period; ++i)
        {
            const double t = i / sampleRate;
            phase += 2.0 * pi * frequency * (1.0 + 0.5 * std::exp (-t / 0.01)) / sampleRate;
            out[(size_t) (start + i)] = amplitude * (float) (std::exp (-t / decaySeconds) * std::sin (phase));
        }
    }
    return out;
}

/** Magnitude (peak amplitude) of one frequency in a signal, by Goertzel over [start, start + length). */
inline double magnitudeAt (const float* x, int length, double frequency, double sampleRate)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    std::complex<double> acc = 0.0;
    for (int i = 0; i < length; ++i)
        acc += (double) x[i] * std::polar (1.0, -w * i);
    return 2.0 * std::abs (acc) / length;
}

inline double magnitudeAt (const std::vector<float>& x, double frequency, double sampleRate, int start = 0, int length = -1)
{
    if (length < 0)
        length = (int) x.size() - start;
    return magnitudeAt (x.data() + start, length, frequency, sampleRate);
}

/** Delay (in samples, 0 up to one period) of y against x at one frequency, from the phases over [start, start + length). */
inline double phaseDelayAt (const std::vector<float>& x, const std::vector<float>& y, double frequency, double sampleRate,
                            int start, int length)
{
    const double w = 2.0 * pi * frequency / sampleRate;
    std::complex<double> a = 0.0, b = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        a += (double) x[(size_t) i] * std::polar (1.0, -w * i);
        b += (double) y[(size_t) i] * std::polar (1.0, -w * i);
    }
    double phase = std::arg (a / b);
    if (phase < 0.0)
        phase += 2.0 * pi;
    return phase / w;
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

inline float peakOf (const float* x, int length)
{
    float peak = 0.0f;
    for (int i = 0; i < length; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

inline float peakOf (const std::vector<float>& x) { return peakOf (x.data(), (int) x.size()); }

inline bool allFiniteAndNormal (const float* x, int length)
{
    for (int i = 0; i < length; ++i)
        if (! std::isfinite (x[i]) || (x[i] != 0.0f && std::abs (x[i]) < 1.17549435e-38f))
            return false;
    return true;
}

/** Lag (in samples, 0..maxLag) at which y best matches x, by cross-correlation. */
inline int lagOf (const std::vector<float>& x, const std::vector<float>& y, int maxLag)
{
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (size_t i = 0; i + (size_t) lag < y.size() && i < x.size(); ++i)
            score += (double) x[i] * y[i + (size_t) lag];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
} // namespace kv3test

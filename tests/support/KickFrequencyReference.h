#pragma once

// The kick frequency a Kick instance's learn pass must report for a signal, worked out here the long way
// (a plain DFT in double precision, no code of the plug-in): Hann frames of 4096 samples, one every 1024
// from the start of the pass; frames above -60 dB RMS are active and add their magnitudes (scaled by
// 1/4096), weighted for the bass range (rising from 20 to 60 Hz, falling from 250 to 800 Hz), into one
// spectrum; the pass ends with the active frame that completes five seconds. Then the strongest bin from 20 to 200 Hz (the first of equals), and the last bin
// of the unbroken run upwards that stays at or above a quarter of it, no further than 250 Hz; its frequency,
// clamped to 90..250 Hz, is the answer.

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv3test
{
struct KickFrequency
{
    bool complete = false;  // the signal held enough active frames for a pass
    int peakBin = 0;
    int edgeBin = 0;
    double hz = 150.0;
    double edgeMargin = 1.0;     // smallest distance of a bin compared at the edge from the quarter line, relative to the peak
    double activityMarginDb = 1e9; // smallest distance of a frame's level from -60 dB
};

inline KickFrequency referenceKickFrequency (const std::vector<float>& x, double rate)
{
    constexpr int frame = 4096, hop = 1024;
    constexpr double twoPi = 6.283185307179586476925;
    const double binHz = rate / frame;
    const auto binOf = [&] (double hz) { return std::clamp ((int) (hz / binHz), 1, frame / 2 - 1); };
    const int lo = binOf (20.0), hi = binOf (200.0), limit = binOf (250.0);
    const int bins = limit + 2;

    std::vector<double> window (frame);
    double windowSum = 0.0;
    for (int i = 0; i < frame; ++i)
        windowSum += window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / (frame - 1));
    std::vector<double> cosTable ((size_t) (bins * frame)), sinTable ((size_t) (bins * frame));
    for (int k = 0; k < bins; ++k)
        for (int i = 0; i < frame; ++i)
        {
            const double w = window[(size_t) i] * frame / windowSum;
            const double angle = twoPi * (double) ((k * i) % frame) / frame;
            cosTable[(size_t) (k * frame + i)] = w * std::cos (angle);
            sinTable[(size_t) (k * frame + i)] = w * std::sin (angle);
        }
    const auto weight = [] (double f) {
        if (f < 20.0 || f > 800.0)
            return 0.0;
        if (f < 60.0)
            return (f - 20.0) / 40.0;
        return f > 250.0 ? std::clamp (1.0 - (f - 250.0) / 550.0, 0.0, 1.0) : 1.0;
    };

    KickFrequency result;
    std::vector<double> sum ((size_t) bins, 0.0);
    long remaining = (long) (rate * 5.0);
    for (size_t start = 0; start + frame <= x.size() && remaining > 0; start += hop)
    {
        double squares = 0.0;
        for (int i = 0; i < frame; ++i)
            squares += (double) x[start + (size_t) i] * x[start + (size_t) i];
        const double rms = std::sqrt (squares / frame);
        const double level = rms > 0.0 ? std::max (-100.0, 20.0 * std::log10 (rms)) : -100.0;
        result.activityMarginDb = std::min (result.activityMarginDb, std::abs (level + 60.0));
        if (level <= -60.0)
            continue;
        for (int k = 0; k < bins; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < frame; ++i)
            {
                re += x[start + (size_t) i] * cosTable[(size_t) (k * frame + i)];
                im -= x[start + (size_t) i] * sinTable[(size_t) (k * frame + i)];
            }
            sum[(size_t) k] += std::hypot (re, im) / frame * weight (k * binHz);
        }
        remaining -= hop;
    }
    result.complete = remaining <= 0;

    double highest = 0.0;
    for (int k = lo; k <= hi; ++k)
        if (sum[(size_t) k] > highest)
        {
            highest = sum[(size_t) k];
            result.peakBin = k;
        }
    if (highest <= 1e-9)
        return result;

    const double quarter = 0.25 * highest;
    int edge = result.peakBin;
    while (edge + 1 <= limit && sum[(size_t) edge + 1] >= quarter)
        ++edge;
    for (int k : { edge, edge + 1 })
        if (k <= limit && k != result.peakBin)
            result.edgeMargin = std::min (result.edgeMargin, std::abs (sum[(size_t) k] - quarter) / highest);
    result.edgeBin = edge;
    result.hz = std::clamp (edge * binHz, 90.0, 250.0);
    return result;
}
} // namespace kv3test

/*
 * Generates the demo audio one sample at a time: a kick that restarts on every half-second beat
 * with a falling pitch, and a five-partial bass whose note changes every four beats. Both follow
 * one running sample counter, so successive calls continue without a seam.
 */
#include "DemoSignal.h"

#include <cmath>

namespace kv3shot
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double bassNotes[] = { 55.0, 55.0, 65.41, 49.0 }; // A1 A1 C2 G1, one per bar
}

DemoSignal::DemoSignal (double sampleRate) : rate (sampleRate) {}

void DemoSignal::next (float* kick, float* bass, int n)
{
    // Samples per beat: 24000 at 48 kHz, which is half a second.
    const auto beat = (long long) (rate * 0.5);
    for (int i = 0; i < n; ++i, ++position)
    {
        const double t = (double) (position % beat) / rate;
        // The phase restarts at each beat; the pitch sweeps from 55 * 3 = 165 Hz down toward 55 Hz
        // as the exponential decays.
        kickPhase = t == 0.0 ? 0.0 : kickPhase + twoPi * 55.0 * (1.0 + 2.0 * std::exp (-t / 0.012)) / rate;
        kick[i] = (float) (0.9 * std::exp (-t / 0.11) * std::sin (kickPhase));

        // The bar index cycles 0 to 3 every four beats; at 48 kHz, sample 96000 picks the second
        // entry.
        const double note = bassNotes[(position / (beat * 4)) % 4];
        bassPhase += twoPi * note / rate;
        const double tone = std::sin (bassPhase) + 0.45 * std::sin (2.0 * bassPhase) + 0.25 * std::sin (3.0 * bassPhase)
                            + 0.12 * std::sin (5.0 * bassPhase) + 0.05 * std::sin (9.0 * bassPhase);
        const double eighth = (double) (position % (beat / 2)) / rate;
        bass[i] = (float) (0.22 * tone * (0.55 + 0.45 * std::exp (-eighth / 0.2)));
    }
}
} // namespace kv3shot

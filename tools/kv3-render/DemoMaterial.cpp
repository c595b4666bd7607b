#include "DemoMaterial.h"

#include <cmath>

namespace kv3render
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beatSeconds = 0.5; // 120 BPM
    constexpr int beatsPerBar = 4, bars = 4;

    /** One kick: a sine falling from 120 Hz to 50 Hz under a fast decay, with a short click. */
    void addKick (float* out, int length, double sampleRate, juce::Random& noise)
    {
        double phase = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const double frequency = 50.0 + 70.0 * std::exp (-t / 0.03);
            phase += twoPi * frequency / sampleRate;
            const double body = std::exp (-t / 0.16) * std::min (1.0, t / 0.002);
            const double click = std::exp (-t / 0.002) * (noise.nextFloat() * 2.0f - 1.0f);
            out[i] += (float) (0.6 * body * std::sin (phase) + 0.08 * click);
        }
    }

    /** One sustained bass note: fundamental with two harmonics, soft attack and release. */
    void addBassNote (float* out, int length, double frequency, double sampleRate)
    {
        const double fade = 0.02 * sampleRate;
        for (int i = 0; i < length; ++i)
        {
            const double envelope = std::min ({ 1.0, i / fade, (length - i) / fade });
            const double w = twoPi * frequency * i / sampleRate;
            const double tone = std::sin (w) + 0.3 * std::sin (2.0 * w) + 0.12 * std::sin (3.0 * w);
            out[i] += (float) (0.25 * envelope * tone);
        }
    }
} // namespace

Material makeDemoMaterial (double sampleRate)
{
    const int beat = (int) std::lround (beatSeconds * sampleRate);
    const int length = beat * beatsPerBar * bars;

    Material m;
    m.sampleRate = sampleRate;
    m.key = KeySource::kickInstance;
    m.kick.setSize (1, length);
    m.bass.setSize (1, length);
    m.kick.clear();
    m.bass.clear();

    juce::Random noise (3);
    for (int start = 0; start < length; start += beat)
        addKick (m.kick.getWritePointer (0) + start, std::min (beat, length - start), sampleRate, noise);

    // A1, C2, D2, G1: one note per bar
    const double notes[bars] = { 55.0, 65.41, 73.42, 49.0 };
    const int bar = beat * beatsPerBar;
    for (int b = 0; b < bars; ++b)
        addBassNote (m.bass.getWritePointer (0) + b * bar, bar, notes[b], sampleRate);
    return m;
}

std::vector<ParameterSetting> demoSettings()
{
    // a tilt towards the harmonics, so that the auto-gain's learned level has something to hold
    return { { "dyn_on", "1" }, { "dyn_thresh", "-15" }, { "sc_ratio", "2" }, { "gravity", "12" }, { "autogain", "1" } };
}
} // namespace kv3render

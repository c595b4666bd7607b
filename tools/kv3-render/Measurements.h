#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

namespace kv3render
{
constexpr int numBands = 6;

/** The centres of the plug-in's six ducking bands, 45 Hz to 360 Hz. */
std::array<double, numBands> bandCentres();

/** The channels averaged into one. */
std::vector<float> monoOf (const juce::AudioBuffer<float>& audio);

/** Peak level in dBFS, floored at -120 for silence. */
double peakDb (const juce::AudioBuffer<float>& audio);

/** Sum of two renders; a mono one goes to every channel of the other. */
juce::AudioBuffer<float> mixOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Levels at the band centres in 50 ms Hann windows (hop 12.5 ms): the cut, in dB, of processed
    against reference in each window. NaN where the reference has no energy at that frequency
    (more than 20 dB below its loudest band) or the audio is shorter than one window. */
struct CutsOverTime
{
    double hopSeconds = 0.0, windowSeconds = 0.0;
    std::array<std::vector<float>, numBands> cutDb; // per band, one value per window
};

CutsOverTime cutsOverTime (const juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& reference,
                           double sampleRate);

/** The largest cut, in dB, at each band centre over the windows of cutsOverTime that count (where
    the reference has energy at that frequency). Empty where the bass has nothing to cut. The cut at
    a centre includes the overlapping neighbour bands, so it can exceed one band's depth. */
std::array<std::optional<double>, numBands> largestCutPerBand (const CutsOverTime& overTime);
} // namespace kv3render

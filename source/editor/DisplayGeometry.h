#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace kv3::display
{
// The spectrum well of the window, in window pixels.
constexpr float panelLeft = 24.0f, panelTop = 92.0f, panelWidth = 662.0f, panelHeight = 214.0f;
constexpr float panelRight = panelLeft + panelWidth, panelBottom = panelTop + panelHeight;
constexpr float usableHeightFraction = 0.92f; // the top 8 % stays free for the labels
constexpr int spectrumColumns = 662;
constexpr int curvePoints = 100;
constexpr float wellCorner = 12.0f;     // the radius of the well's rounded corners
constexpr float curveThickness = 2.4f;  // the response curve's stroke

/** The rate the display maps bins with: the host's, or 44100 before the first preparation. */
inline double displayRate (double sampleRate) noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }

/** 20 Hz at the left edge, 20 kHz at the right, logarithmic. */
inline float xOfFrequency (float hz) noexcept
{
    return panelLeft + panelWidth * std::log10 (hz / 20.0f) / 3.0f;
}

/** The frequency of a fraction 0..1 across the panel. */
inline float frequencyAt (float fraction) noexcept { return 20.0f * std::pow (1000.0f, fraction); }

/** y of a level 0..1 (clamped); 1 lies at 92 % of the height. */
inline float yOfLevel (float v) noexcept
{
    return panelBottom - juce::jlimit (0.0f, 1.0f, v) * panelHeight * usableHeightFraction;
}

/** Spectrum levels: -90 dB at the bottom, 0 dB at the top of the usable height. */
inline float yOfSpectrumDb (float dB) noexcept { return yOfLevel ((dB + 90.0f) / 90.0f); }

/** Response gains: -12 dB at the bottom, +12 dB at the top; 0 dB meets the -45 dB spectrum line. */
inline float yOfResponseDb (float dB) noexcept { return yOfLevel ((dB + 12.0f) / 24.0f); }

/** Limits drawing to the rounded well. */
inline void clipToWell (juce::Graphics& g)
{
    juce::Path well;
    well.addRoundedRectangle (panelLeft, panelTop, panelWidth, panelHeight, wellCorner);
    g.reduceClipRegion (well);
}

inline float gainToDbFloored (double magnitude) noexcept
{
    return (float) juce::Decibels::gainToDecibels (magnitude, -100.0);
}
} // namespace kv3::display

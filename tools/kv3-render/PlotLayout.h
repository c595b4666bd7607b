#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the report picture puts its parts, and how values map onto them. Shared by the painter and
    the tests that look for the drawn curves. */
namespace kv3render::plotlayout
{
constexpr int width = 1280, height = 920;
constexpr int margin = 28;

// panel frames: a title row, then the plot area with room for the axis labels
inline juce::Rectangle<int> levelPanel() { return { margin, 88, width - 2 * margin, 272 }; }
inline juce::Rectangle<int> cutPanel() { return { margin, 372, width - 2 * margin, 180 }; }
inline juce::Rectangle<int> spectrumPanel() { return { margin, 564, 760, height - 564 - margin }; }
inline juce::Rectangle<int> captionPanel()
{
    const int left = spectrumPanel().getRight() + 12;
    return { left, 564, width - margin - left, height - 564 - margin };
}

constexpr int titleRow = 36, labelColumn = 64, rightInset = 18;

inline juce::Rectangle<int> plotArea (juce::Rectangle<int> panel, int bottomLabels)
{
    return panel.withTrimmedTop (titleRow).withTrimmedLeft (labelColumn).withTrimmedRight (rightInset).withTrimmedBottom (bottomLabels);
}

inline juce::Rectangle<int> levelArea() { return plotArea (levelPanel(), 30); }
inline juce::Rectangle<int> cutArea() { return plotArea (cutPanel(), 34); }
inline juce::Rectangle<int> spectrumArea() { return plotArea (spectrumPanel(), 40); }

// the level axis of the envelopes and the spectra
constexpr float levelTopDb = 0.0f, levelBottomDb = -60.0f;
constexpr float spectrumTopDb = 0.0f, spectrumBottomDb = -90.0f;
// the cut scale of the heat strip: 0 dB is the panel's field, this depth and beyond the hottest colour
constexpr float fullCutDb = 24.0f;

inline float xOfTime (juce::Rectangle<int> area, double t, double seconds)
{
    return (float) area.getX() + (float) (seconds > 0.0 ? t / seconds : 0.0) * (float) area.getWidth();
}

inline float yOfLevel (juce::Rectangle<int> area, float db, float topDb, float bottomDb)
{
    const float v = juce::jlimit (0.0f, 1.0f, (db - bottomDb) / (topDb - bottomDb));
    return (float) area.getBottom() - v * (float) area.getHeight();
}

inline float xOfFrequency (juce::Rectangle<int> area, double hz, double lowHz, double highHz)
{
    return (float) area.getX() + (float) (std::log (hz / lowHz) / std::log (highHz / lowHz)) * (float) area.getWidth();
}

/** The heat strip shows the bands from the highest (top row) to the lowest (bottom row). */
inline juce::Rectangle<float> cutRow (int band, int bands)
{
    const auto area = cutArea().toFloat();
    const float rowHeight = area.getHeight() / (float) bands;
    return { area.getX(), area.getY() + (float) (bands - 1 - band) * rowHeight, area.getWidth(), rowHeight };
}
} // namespace kv3render::plotlayout

#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kv3::windowSize
{
/** The window is designed at 982 x 520; everything inside is laid out in these coordinates and one
    transform scales it to the size on screen. */
constexpr int designWidth = 982, designHeight = 520;
constexpr float minScale = 0.75f, maxScale = 2.0f;

/** The sizes the window's size menu offers, in percent of the design size. */
constexpr std::array<int, 5> choices { 75, 100, 125, 150, 200 };

/** A scale within the window's range (anything else, NaN included, becomes 1). */
float sanitised (float scale) noexcept;

/** The window's size in pixels at a scale: the design size scaled and rounded. */
juce::Rectangle<int> boundsAt (float scale) noexcept;

/** The scale of a window of this width. */
inline float scaleOfWidth (int width) noexcept { return (float) width / (float) designWidth; }

/** The percent text of a scale, as the size menu's button shows it ("125 %"). */
juce::String percentText (float scale);

/** The user's default size for new windows, kept in a small settings file in the user's
    application-data folder (FERX AUDIO/KV-3/KV-3.settings). An unreadable or missing file, or a
    value outside the range, reads as 1. */
juce::File settingsFile();
float loadDefaultScale();
void saveDefaultScale (float scale);
} // namespace kv3::windowSize

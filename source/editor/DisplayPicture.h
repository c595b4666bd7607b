#pragma once

#include "editor/DisplayGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace kv3
{
/** What the display's live layer shows, in window units: the y of each spectrum at every column of
    the well (empty: no spectrum), the response curve at its points and the pivot marker's centre. */
struct DisplayPicture
{
    std::vector<float> inputTops, outputTops;
    std::array<float, display::curvePoints + 1> curveYs {};
    juce::Point<float> pivot;

    /** Whether the two are drawn alike: nothing moved by more than a sixty-fourth of a pixel. */
    bool sameDrawingAs (const DisplayPicture& other) const noexcept;
};

/** The width, in window columns, of the strips a change is marked in. */
constexpr int changeStripWidth = 64;

/** Where two pictures can be drawn differently, in window units: strip by strip of columns, the rows
    between each old and new line with their strokes' reach, and the pivot marker's old and new place. */
juce::RectangleList<int> changedBetween (const DisplayPicture& before, const DisplayPicture& after);

/** A polyline of ys at points step window units apart from the well's left edge. */
struct Polyline
{
    const float* ys = nullptr;
    int count = 0;
    float step = 1.0f;

    /** y at a window x, clamped to the line's ends. */
    float yAt (float windowX) const noexcept
    {
        const float position = juce::jlimit (0.0f, (float) (count - 1), (windowX - display::panelLeft) / step);
        const int b = std::min ((int) position, count - 2);
        const float t = position - (float) b;
        return ys[b] + t * (ys[b + 1] - ys[b]);
    }

    static constexpr float spectrumStep = 1.0f, curveStep = display::panelWidth / (float) display::curvePoints;

    static Polyline of (const std::vector<float>& tops) noexcept { return { tops.data(), (int) tops.size(), spectrumStep }; }
    static Polyline curveOf (const DisplayPicture& p) noexcept { return { p.curveYs.data(), (int) p.curveYs.size(), curveStep }; }
};
} // namespace kv3

#include "editor/DisplayPicture.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kv3
{
using namespace display;

namespace
{
    int quantised (float v) noexcept { return juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, v) * 64.0f); }

    bool sameQuantised (const float* a, const float* b, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i] && quantised (a[i]) != quantised (b[i])) // most points, and all while still, are equal
                return false;
        return true;
    }

    constexpr float changeMargin = 1.0f; // window units: what rounding leaves, whatever the size
    constexpr float markerReach = 10.0f; // window units: the pivot marker's outer ring and its soft edge

    /** The rows a drawing reaches within some columns, in window units. */
    struct Reach
    {
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();

        void include (float y) noexcept
        {
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
        bool isEmpty() const noexcept { return bottom < top; }
    };

    /** Adds the rows where a line of a stroke's thickness may be drawn differently between two frames
        across the columns [first, end): those between its old and new points that reach the columns. */
    void includeChange (Reach& reach, Polyline before, Polyline after, int first, int end, float thickness)
    {
        // a column's line depends on the points around it
        const int from = std::max (0, (int) std::floor ((float) first / before.step) - 2);
        const int to = std::min (before.count - 1, (int) std::ceil ((float) end / before.step) + 2);
        if (std::equal (before.ys + from, before.ys + to + 1, after.ys + from))
            return;
        Reach moved;
        float steepest = 0.0f;
        for (int i = from; i <= to; ++i)
        {
            moved.include (before.ys[i]);
            moved.include (after.ys[i]);
            if (i > from)
                steepest = std::max ({ steepest, std::abs (before.ys[i] - before.ys[i - 1]) / before.step,
                                       std::abs (after.ys[i] - after.ys[i - 1]) / after.step });
        }
        // a steep stroke reaches further up and down than its thickness
        const float stroke = 0.5f * thickness * std::sqrt (1.0f + steepest * steepest);
        reach.include (moved.top - stroke);
        reach.include (moved.bottom + stroke);
    }

    /** The rows a spectrum's line and fill may change in across the columns [first, end). */
    void includeSpectrumChange (Reach& reach, const std::vector<float>& before, const std::vector<float>& after, int first, int end,
                                float thickness)
    {
        if (before.size() != after.size()) // a spectrum that comes or goes: its fill down to the floor
        {
            reach.include (panelTop);
            reach.include (panelBottom);
            return;
        }
        if (before.size() >= 2)
            includeChange (reach, Polyline::of (before), Polyline::of (after), first, end, thickness);
    }

    /** The reaches that are not empty, those that overlap or nearly touch joined, top down. */
    std::vector<Reach> mergedRows (std::array<Reach, 3> reaches)
    {
        constexpr float joinGap = 2.0f * changeMargin + 4.0f;
        std::sort (reaches.begin(), reaches.end(), [] (const Reach& a, const Reach& b) { return a.top < b.top; });
        std::vector<Reach> merged;
        for (const auto& r : reaches)
        {
            if (r.isEmpty())
                continue;
            if (! merged.empty() && r.top <= merged.back().bottom + joinGap)
                merged.back().include (r.bottom);
            else
                merged.push_back (r);
        }
        return merged;
    }
} // namespace

bool DisplayPicture::sameDrawingAs (const DisplayPicture& other) const noexcept
{
    return inputTops.size() == other.inputTops.size() && outputTops.size() == other.outputTops.size()
        && sameQuantised (inputTops.data(), other.inputTops.data(), inputTops.size())
        && sameQuantised (outputTops.data(), other.outputTops.data(), outputTops.size())
        && sameQuantised (curveYs.data(), other.curveYs.data(), curveYs.size())
        && quantised (pivot.x) == quantised (other.pivot.x) && quantised (pivot.y) == quantised (other.pivot.y);
}

juce::RectangleList<int> changedBetween (const DisplayPicture& before, const DisplayPicture& after)
{
    juce::RectangleList<int> changed;
    const auto well = juce::Rectangle<float> (panelLeft, panelTop, panelWidth, panelHeight).getSmallestIntegerContainer();
    for (int first = 0; first < spectrumColumns; first += changeStripWidth)
    {
        const int end = std::min (spectrumColumns, first + changeStripWidth);
        // each line's rows apart: where the lines lie apart, the rows between them stay unmarked
        std::array<Reach, 3> reaches;
        includeSpectrumChange (reaches[0], before.inputTops, after.inputTops, first, end, 1.0f);
        includeSpectrumChange (reaches[1], before.outputTops, after.outputTops, first, end, 2.0f);
        includeChange (reaches[2], Polyline::curveOf (before), Polyline::curveOf (after), first, end, curveThickness);
        for (const auto& rows : mergedRows (reaches))
        {
            const int top = (int) std::floor (rows.top - changeMargin), bottom = (int) std::ceil (rows.bottom + changeMargin);
            changed.add (juce::Rectangle<int> (well.getX() + first, top, end - first, bottom - top).getIntersection (well));
        }
    }
    if (before.pivot != after.pivot)
        for (const auto centre : { before.pivot, after.pivot })
            changed.add (juce::Rectangle<float> (2.0f * markerReach, 2.0f * markerReach)
                             .withCentre (centre)
                             .getSmallestIntegerContainer()
                             .getIntersection (well));
    return changed;
}
} // namespace kv3

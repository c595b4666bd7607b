#include "editor/Meters.h"

#include "editor/MeterBar.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kv3
{
namespace
{
    constexpr float tabOverhang = 2.0f; // the clip tab is wider than its bar

    float toDb (float linear) noexcept { return juce::Decibels::gainToDecibels (linear, -100.0f); }

    float meterPosition (float linearPeak) noexcept
    {
        const float dB = toDb (linearPeak);
        return juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    }

    bool clips (float linearPeak) noexcept { return toDb (linearPeak) > 0.0f; }

    /** A tab with rounded top corners and a flat bottom. */
    juce::Path tab (float x, float y, float w, float h, float r)
    {
        const float c = 0.45f * r;
        juce::Path p;
        p.startNewSubPath (x, y + h);
        p.lineTo (x, y + r);
        p.cubicTo (x, y + c, x + c, y, x + r, y);
        p.lineTo (x + w - r, y);
        p.cubicTo (x + w - c, y, x + w, y + c, x + w, y + r);
        p.lineTo (x + w, y + h);
        p.closeSubPath();
        return p;
    }
} // namespace

void MeterState::follow (Meter& meter, float target) noexcept
{
    meter.level = target > meter.level ? target : 0.9f * meter.level + 0.1f * target;
    if (target >= meter.peak)
    {
        meter.peak = target;
        meter.hold = peakHoldFrames;
        return;
    }
    if (--meter.hold <= 0)
    {
        meter.peak = 0.9f * meter.peak + 0.1f * target;
        meter.hold = 0;
    }
}

namespace
{
    // a bar below its drawing threshold is not drawn, whatever its exact length
    int shownLength (float fraction) noexcept
    {
        return fraction > 0.001f ? juce::roundToInt (fraction * meters::barHeight * 64.0f) : -1;
    }
    int shownReduction (float reduction) noexcept
    {
        return reduction * meters::barHeight > 0.01f ? juce::roundToInt (reduction * meters::barHeight * 64.0f) : -1;
    }
    bool drawnAlike (const MeterState::Meter& a, const MeterState::Meter& b) noexcept
    {
        return shownLength (a.level) == shownLength (b.level) && shownLength (a.peak) == shownLength (b.peak);
    }
} // namespace

bool MeterState::drawsLike (const MeterState& other) const noexcept
{
    return drawnAlike (out, other.out) && drawnAlike (sc, other.sc) && shownReduction (reduction) == shownReduction (other.reduction)
        && outClip == other.outClip && scClip == other.scClip;
}

void MeterState::update (const MeterInputs& in) noexcept
{
    outClip = outClip || clips (in.outputPeak);
    scClip = scClip || clips (in.keyPeak);
    follow (out, meterPosition (in.outputPeak));
    follow (sc, meterPosition (in.keyPeak));
    const float q = juce::jlimit (0.0f, 1.0f, in.duckDepthDb / 24.0f);
    reduction = q > reduction ? q : 0.1f * q + 0.9f * reduction;
}

namespace meters
{
    juce::Colour lightened (juce::Colour c) noexcept
    {
        const auto toWhite = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - v) * (5.0f / 7.0f)); };
        return juce::Colour (toWhite (c.getRed()), toWhite (c.getGreen()), toWhite (c.getBlue()), c.getAlpha());
    }

    namespace
    {
        constexpr int reach = 2; // the bars' soft edges and rounded ends, and the peak line's thickness

        /** A bar's columns, from a row down to the bar's foot. */
        juce::Rectangle<int> barColumns (float x, float fromY)
        {
            const int left = (int) std::floor (x) - reach, top = (int) std::floor (fromY) - reach;
            return { left, top, (int) std::ceil (x + barWidth) + reach - left, (int) std::ceil (barTop + barHeight) + reach - top };
        }

        /** A bar whose colour fades from the top to the foot. */
        void fillBar (juce::Graphics& g, float x, float top, float height, juce::Colour topColour, juce::Colour footColour)
        {
            MeterBar { { x, top, barWidth, height }, 4.0f, topColour, footColour }.paint (g);
        }
    } // namespace

    void paintMeter (juce::Graphics& g, float x, float level, float peak, juce::Colour colour)
    {
        if (level > 0.001f)
        {
            const float t = barTop + (1.0f - level) * barHeight, h = barHeight * level;
            fillBar (g, x, t, h, colour, colour.withAlpha ((juce::uint8) 0x59));
        }
        if (peak > 0.001f)
        {
            g.setColour (lightened (colour));
            g.fillRect (x, barTop + (1.0f - peak) * barHeight - 1.0f, barWidth, 1.8f);
        }
    }

    void paintClipIndicator (juce::Graphics& g, float x)
    {
        g.setColour (juce::Colour (0x66FF2A2Au));
        g.fillPath (tab (x - tabOverhang, 118.0f, barWidth + 2.0f * tabOverhang, 10.0f, 5.0f));
        g.setColour (juce::Colour (0xFFFF2A2Au));
        g.fillPath (tab (x, 120.0f, 8.0f, 7.0f, 3.5f));
    }

    namespace
    {

        /** The highest row a meter draws at: its bar's top or its peak line. */
        float highestDrawn (const MeterState::Meter& m)
        {
            return barTop + (1.0f - std::max (m.level, m.peak)) * barHeight - 1.0f;
        }

        juce::Rectangle<int> clipTab (float x)
        {
            return juce::Rectangle<float> (x - tabOverhang, 118.0f, barWidth + 2.0f * tabOverhang, 10.0f).getSmallestIntegerContainer().expanded (reach);
        }

        /** Adds a bar's columns, with its whole clip tab where they reach a lit one: the framework draws
            a shape cut by the side of a clip a shade differently at that side. */
        void includeColumns (juce::RectangleList<int>& area, float x, float fromY, bool tabLit)
        {
            const auto columns = barColumns (x, fromY);
            area.add (columns);
            if (tabLit && columns.intersects (clipTab (x)))
                area.add (clipTab (x));
        }

        void includeMeter (juce::RectangleList<int>& area, float x, const MeterState::Meter& before, const MeterState::Meter& after,
                           bool clipBefore, bool clipAfter)
        {
            if (! drawnAlike (before, after))
                includeColumns (area, x, std::min (highestDrawn (before), highestDrawn (after)), clipAfter);
            if (clipBefore != clipAfter)
                area.add (clipTab (x));
        }
    } // namespace

    juce::RectangleList<int> changedArea (const MeterState& before, const MeterState& after, bool bass)
    {
        juce::RectangleList<int> area;
        includeMeter (area, outX, before.out, after.out, before.outClip, after.outClip);
        if (! bass)
            return area;
        if (shownReduction (before.reduction) != shownReduction (after.reduction))
        {
            // the reduction bar hangs from the top, over the tab's rows
            const float lowest = barTop + std::max (before.reduction, after.reduction) * barHeight;
            area.add (barColumns (outX, barTop).withBottom ((int) std::ceil (lowest) + reach));
            if (after.outClip)
                area.add (clipTab (outX));
        }
        includeMeter (area, scX, before.sc, after.sc, before.scClip, after.scClip);
        return area;
    }

    void paint (juce::Graphics& g, const MeterState& state, bool bass)
    {
        paintMeter (g, outX, state.out.level, state.out.peak, juce::Colour (bass ? bassColour : kickColour));
        if (bass)
        {
            // a bar thinner than a hundredth of a pixel shows nothing and would give the gradient no length
            if (const float h = state.reduction * barHeight; h > 0.01f)
            {
                fillBar (g, outX, barTop, h, juce::Colour (0xFFFFD24Au), juce::Colour (0x4DFFD24Au));
            }
            paintMeter (g, scX, state.sc.level, state.sc.peak, juce::Colour (bassColour));
        }
        if (state.outClip)
            paintClipIndicator (g, outX);
        if (bass && state.scClip)
            paintClipIndicator (g, scX);
        g.setOpacity (1.0f);
    }
} // namespace meters
} // namespace kv3

/*
 * Reads out a ducking band's cut under the mouse. Each frame, update records the band centres and
 * holds every band's cut at its peak before easing it down. hoveredBand picks the band nearest the
 * mouse, and text and paint both use it. hover and leave set the mouse state that hoveredBand
 * checks.
 */
#include "editor/BandReadout.h"

#include "editor/DisplayGeometry.h"
#include "look/Fonts.h"

namespace kv3
{
using namespace display;

void BandReadout::update (const std::array<float, numBands>& centresHz, const std::array<float, numBands>& cutsDb, bool ducking) noexcept
{
    centres = centresHz;
    shown = ducking;
    for (size_t m = 0; m < held.size(); ++m)
    {
        // A negative cut (a boost) counts as no cut.
        const float cut = std::max (0.0f, cutsDb[m]);
        // An equal or higher cut restarts the hold, so a band that keeps cutting stays at its
        // peak.
        if (cut >= held[m])
        {
            held[m] = cut;
            hold[m] = peakHoldFrames;
        }
        else if (--hold[m] <= 0)
        {
            // Once the hold has run out, the held value moves a tenth of the way to the cut each
            // frame: a held 6 dB with no cut gives 5.4, then 4.86.
            held[m] = 0.9f * held[m] + 0.1f * cut;
            hold[m] = 0;
        }
    }
}

int BandReadout::hoveredBand() const noexcept
{
    const juce::Rectangle<float> panel (panelLeft, panelTop, panelWidth, panelHeight);
    if (! shown || ! hovering || ! panel.contains (mouse))
        return -1;
    int nearest = -1;
    // Starting at halfWidth means no band more than 20 px from the mouse is picked; with `<=`, a
    // tie goes to the later band.
    float distance = halfWidth;
    for (int m = 0; m < numBands; ++m)
    {
        // A centre of zero or below has no place on the log axis, so it is skipped.
        if (centres[(size_t) m] <= 0.0f)
            continue;
        const float d = std::abs (mouse.x - xOfFrequency (centres[(size_t) m]));
        if (d <= distance)
        {
            distance = d;
            nearest = m;
        }
    }
    return nearest;
}

juce::String BandReadout::text() const
{
    const int band = hoveredBand();
    if (band < 0)
        return {};
    const float cut = held[(size_t) band];
    // Cuts under 0.05 dB print as "0.0" rather than "-0.0"; a held 3.26 prints as "-3.3".
    return juce::String (juce::roundToInt (centres[(size_t) band])) + " Hz  "
           + (cut >= 0.05f ? "-" + juce::String (cut, 1) : juce::String ("0.0")) + " dB";
}

void BandReadout::paint (juce::Graphics& g) const
{
    const int band = hoveredBand();
    if (band < 0)
        return;
    const float x = xOfFrequency (centres[(size_t) band]);
    const bool cutting = held[(size_t) band] >= 0.05f;
    const juce::Colour amber (0xFFFFD24Au);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (juce::Rectangle<float> (panelLeft, panelTop, panelWidth, panelHeight).toNearestInt());
    g.setColour (juce::Colours::white.withAlpha (0.04f));
    g.fillRect (juce::Rectangle<float> (x - halfWidth, panelTop, 2.0f * halfWidth, panelHeight));
    g.setColour ((cutting ? amber : juce::Colour (0xFF8FE9FFu)).withAlpha (0.55f));
    g.fillRect (juce::Rectangle<float> (x - 0.5f, panelTop, 1.0f, panelHeight));

    const auto font = getRegularFont (12.0f);
    const auto label = text();
    const float width = font.getStringWidthFloat (label) + 16.0f;
    auto bubble = juce::Rectangle<float> (width, 20.0f).withCentre ({ x, panelTop + 40.0f });
    // Keeps the bubble at least 4 px inside the panel's sides near the edges.
    bubble.setX (juce::jlimit (panelLeft + 4.0f, panelRight - 4.0f - width, bubble.getX()));
    g.setColour (juce::Colour (0xF017181Cu));
    g.fillRoundedRectangle (bubble, 6.0f);
    g.setColour (juce::Colour (0xFF3A3D43u));
    g.drawRoundedRectangle (bubble.reduced (0.5f), 6.0f, 1.0f);
    g.setFont (font);
    g.setColour (cutting ? amber : juce::Colour (0xFFC9CCD1u));
    g.drawText (label, bubble, juce::Justification::centred, false);
}
} // namespace kv3

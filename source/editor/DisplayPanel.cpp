/*
 * Paints the well's fixed backdrop and turns each frame's spectra and response curve into a
 * DisplayPicture: one y per pixel column for each spectrum, the curve's ys at its points and the
 * pivot marker's centre, every y rounded to a sixty-fourth of a window unit. update() skips the
 * work for a spectrum or curve that has not changed since it was last drawn, swaps the new picture
 * in and adds what changed to undrawn. paintLive() then has the DisplayLayer draw the picture
 * whole or mend it over undrawn, so undrawn keeps growing across updates until a paint clears it.
 */
#include "editor/DisplayPanel.h"

#include "editor/DisplayGeometry.h"
#include "editor/WindowSize.h"

#include <algorithm>

namespace kv3
{
using namespace display;

namespace
{
    constexpr float gridFrequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    constexpr int levelLines[] = { 0, -15, -30, -45, -60, -75, -90 };
    const juce::Colour gridColour (0xFF333333u), zeroLineColour (0x3300D4FFu), wellFloor (0xFF0A0B0Du);

    // Fills area with a gradient from black at the given alpha at (x1, y1) to transparent at (x2,
    // y2), darkening one edge of the well.
    void shade (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::uint8 alpha, juce::Rectangle<float> area)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alpha), x1, y1, juce::Colours::transparentBlack, x2, y2, false));
        g.fillRect (area);
    }

    /** A height rounded to the sixty-fourth of a window unit the drawing tells apart: a line that
        moves by less (the curve far from the ducked bands, as the ducking breathes) stays put and
        marks nothing to repaint. */
    float onDrawingGrid (float y) noexcept { return std::round (y * 64.0f) / 64.0f; }

    float magnitudeAt (const float* s, int n, float position) noexcept
    {
        // Linear interpolation between the two neighbouring bins, both clamped into the spectrum:
        // position 3.25 gives 0.75 * s[3] + 0.25 * s[4]. Past the last bin i and j are equal, so
        // the last bin is returned.
        const int i = juce::jlimit (0, n - 1, (int) std::floor (position));
        const int j = juce::jlimit (0, n - 1, i + 1);
        const float t = position - (float) i;
        // The small offset keeps the result above zero.
        return (1.0f - t) * s[i] + t * s[j] + 1e-7f;
    }

    /** The height of a spectrum's magnitude. Below the well's floor (-90 dB) it lies on the floor,
        and quiet bins, many in a bass's spectrum, need no logarithm. */
    float spectrumY (float magnitude) noexcept
    {
        // Anything quieter goes straight to panelBottom without a logarithm.
        constexpr float underFloor = 3.1622e-5f; // a shade under -90 dB
        return magnitude < underFloor ? panelBottom : yOfSpectrumDb (juce::Decibels::gainToDecibels (magnitude, -100.0f));
    }
} // namespace

juce::Rectangle<float> DisplayPanel::area() noexcept
{
    return { panelLeft, panelTop, panelWidth, panelHeight };
}

void DisplayPanel::paintBackdrop (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    clipToWell (g);

    g.setColour (gridColour);
    for (float f : gridFrequencies)
        g.fillRect (juce::roundToInt (xOfFrequency (f)), (int) panelTop, 1, (int) panelHeight);
    for (int dB : levelLines)
    {
        // The -45 dB line takes zeroLineColour; the other level lines take gridColour.
        g.setColour (dB == -45 ? zeroLineColour : gridColour);
        g.fillRect ((int) panelLeft, juce::roundToInt (yOfSpectrumDb ((float) dB)), (int) panelWidth, 1);
    }

    // Top and bottom edges are darkened 50 window units inward at alpha 224, and the left and
    // right edges at 140.
    shade (g, 0, panelTop, 0, panelTop + 50, 224, { panelLeft, panelTop, panelWidth, 50 });
    shade (g, 0, panelBottom, 0, panelBottom - 50, 224, { panelLeft, panelBottom - 50, panelWidth, 50 });
    shade (g, panelLeft, 0, panelLeft + 50, 0, 140, { panelLeft, panelTop, 50, panelHeight });
    shade (g, panelRight, 0, panelRight - 50, 0, 140, { panelRight - 50, panelTop, 50, panelHeight });

    // Faint scan lines on every other row, starting one row below the well's top.
    g.setColour (juce::Colour (0x0A000000u));
    for (int y = (int) panelTop + 1; y < (int) panelBottom; y += 2)
        g.fillRect ((int) panelLeft, y, (int) panelWidth, 1);
}

//==============================================================================
void DisplayPanel::updateColumnBins (double sampleRate)
{
    const double rate = displayRate (sampleRate);
    // The column bins depend only on the rate, so they are recomputed only when it changes or
    // before the first use.
    if (rate == binRate && ! columnBins.empty())
        return;
    binRate = rate;
    columnBins.resize ((size_t) spectrumColumns + 1);
    for (int b = 0; b <= spectrumColumns; ++b)
        columnBins[(size_t) b] = (float) (frequencyAt ((float) b / (float) spectrumColumns) * 4096.0 / rate);
}

void DisplayPanel::topsFor (std::vector<float>& tops, const std::vector<float>& drawnTops, DrawnSpectrum& drawn,
                            double sampleRate, SpectrumView spectrum)
{
    // a spectrum that has not moved (silence, a stopped host) has the tops already drawn
    const bool same = drawn.sampleRate == sampleRate && drawn.bins.size() == (size_t) std::max (0, spectrum.size)
                   && (spectrum.size <= 0 || std::equal (drawn.bins.begin(), drawn.bins.end(), spectrum.bins));
    if (same)
    {
        tops = drawnTops;
        return;
    }
    drawn.sampleRate = sampleRate;
    // Keeps a copy of the bins so that the next frame can be compared against them.
    drawn.bins.assign (spectrum.bins, spectrum.bins + std::max (0, spectrum.size));
    computeTops (tops, sampleRate, spectrum);
}

void DisplayPanel::computeTops (std::vector<float>& tops, double sampleRate, SpectrumView spectrum)
{
    tops.clear();
    // A missing or empty spectrum leaves tops empty, which the picture treats as no spectrum.
    if (spectrum.bins == nullptr || spectrum.size <= 0)
        return;
    updateColumnBins (sampleRate);
    tops.resize ((size_t) spectrumColumns + 1);
    for (size_t b = 0; b < tops.size(); ++b)
        tops[b] = onDrawingGrid (spectrumY (magnitudeAt (spectrum.bins, spectrum.size, columnBins[b])));
}

void DisplayPanel::buildSpectrumLine (juce::Path& path, double sampleRate, SpectrumView spectrum)
{
    std::vector<float> tops;
    computeTops (tops, sampleRate, spectrum);
    path.clear();
    // One point per window column, starting at the well's left edge.
    for (size_t b = 0; b < tops.size(); ++b)
    {
        if (b == 0)
            path.startNewSubPath (panelLeft, tops[b]);
        else
            path.lineTo (panelLeft + (float) b, tops[b]);
    }
}

bool DisplayPanel::update (double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& response)
{
    topsFor (next.inputTops, picture.inputTops, drawnInput, sampleRate, input);
    topsFor (next.outputTops, picture.outputTops, drawnOutput, sampleRate, output);
    // Revision 0 is always recomputed; any other revision is recomputed only when it differs from
    // the one last drawn.
    if (response.revision() == 0 || response.revision() != drawnCurveRevision)
    {
        for (int j = 0; j <= curvePoints; ++j)
            next.curveYs[(size_t) j] = onDrawingGrid (yOfResponseDb (response.responseDbAt (frequencyAt ((float) j / (float) curvePoints))));
        next.pivot = { xOfFrequency (response.pivotHz()), yOfResponseDb (response.pivotDb()) };
        drawnCurveRevision = response.revision();
    }
    else
    {
        // After the swaps, next holds the picture from two updates ago, so the current curve and
        // pivot have to be copied over.
        next.curveYs = picture.curveYs;
        next.pivot = picture.pivot;
    }

    changed.clear();
    // A dirty layer always counts as changed, even when the picture is the same.
    if (! layerDirty && next.sameDrawingAs (picture))
        return false;
    if (layerDirty)
        changed.add (area().getSmallestIntegerContainer());
    else
        changed = changedBetween (picture, next);
    // undrawn collects every change until paintLive draws it, so several updates between paints
    // are all mended.
    undrawn.add (changed);
    // The swap makes the new frame current while next keeps the old buffers for reuse.
    std::swap (picture, next);
    return true;
}

//==============================================================================
void DisplayPanel::paintLive (juce::Graphics& g, const juce::Image* backdrop)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The caller's backdrop is used only when it is RGB and covers the well at this scale;
    // otherwise the panel's own backdrop is used.
    const auto& under = backdrop != nullptr && coversOpaquely (*backdrop, scale) ? *backdrop : ownBackdropAt (scale);
    // A whole redraw happens when the layer is marked dirty or cannot mend, for example after the
    // scale or backdrop changes.
    if (layerDirty || ! layer.canMend (scale, under))
        layer.drawWhole (picture, scale, under);
    else if (! undrawn.isEmpty())
        layer.mend (picture, undrawn);
    layerDirty = false;
    undrawn.clear();
    layer.paint (g);
}

void DisplayPanel::paintLive (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curveModel)
{
    update (sampleRate, input, output, curveModel);
    paintLive (g);
}

void DisplayPanel::paint (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curveModel)
{
    paintBackdrop (g);
    paintLive (g, sampleRate, input, output, curveModel);
}

bool DisplayPanel::coversOpaquely (const juce::Image& backdrop, float pixelScale)
{
    return backdrop.getFormat() == juce::Image::RGB && backdrop.getBounds().contains ((area() * pixelScale).getSmallestIntegerContainer());
}

/** The backdrop over the well's bare floor, window-sized at a pixel scale: for a caller without one. */
const juce::Image& DisplayPanel::ownBackdropAt (float pixelScale)
{
    // The own backdrop is rebuilt only when the pixel scale changes.
    if (ownBackdropScale == pixelScale && ownBackdrop.isValid())
        return ownBackdrop;
    ownBackdropScale = pixelScale;
    // Window-sized at this scale, rounded up so that the whole window is covered.
    ownBackdrop = juce::Image (juce::Image::RGB, (int) std::ceil ((float) windowSize::designWidth * pixelScale),
                               (int) std::ceil ((float) windowSize::designHeight * pixelScale), false);
    juce::Graphics g (ownBackdrop);
    // The floor fills every pixel first, then the backdrop is painted in window units through a
    // scale transform.
    g.fillAll (wellFloor);
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    paintBackdrop (g);
    return ownBackdrop;
}
} // namespace kv3

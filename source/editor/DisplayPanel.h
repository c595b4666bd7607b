#pragma once

#include "editor/ResponseCurve.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace kv3
{
/** A magnitude spectrum as the analyser leaves it: bin k at k * sampleRate / 4096 Hz. */
struct SpectrumView
{
    const float* bins = nullptr;
    int size = 0;
};

/** Paints the spectrum display: the static backdrop (grid, edge shading, scan lines) and the live
    layer (input and output spectra, the response curve with its pivot marker, the scale labels).
    The backdrop never changes, so the editor bakes it into its cached background.

    The live layer is drawn in two steps: update() turns a frame's data into the picture's geometry
    (in window units) and says whether it differs from the last; paintLive() draws that geometry. The
    drawn layer is kept at the pixel size it was last drawn for, so a repaint of an unchanged picture
    only composites it. The spectra's fills are a gradient revealed column by column of pixels, and
    their lines carry only the vertices the pixel size can show. */
class DisplayPanel
{
public:
    DisplayPanel();

    static void paintBackdrop (juce::Graphics& g);

    /** Takes one frame's data; true when the picture changed by more than a sixty-fourth of a pixel. */
    bool update (double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Draws the live layer of the last update at the pixel scale of g. */
    void paintLive (juce::Graphics& g);

    void paintLive (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Backdrop and live layer together, as they appear on screen. */
    void paint (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Builds a spectrum's line through every pixel column; empty for an empty spectrum. */
    void buildSpectrumLine (juce::Path& line, double sampleRate, SpectrumView spectrum);

    const juce::Path& curvePath() const noexcept { return curve; }

    /** The live layer's area in window units (the spectrum well). */
    static juce::Rectangle<float> area() noexcept;

private:
    struct Picture
    {
        std::vector<float> inputTops, outputTops; // y of every column of the well; empty: no spectrum
        std::array<float, 101> curveYs {};
        juce::Point<float> pivot;

        bool sameDrawingAs (const Picture& other) const noexcept;
    };

    void computeTops (std::vector<float>& tops, double sampleRate, SpectrumView spectrum);
    void updateColumnBins (double sampleRate);
    void renderLayer (float scale);
    void fillUnder (const std::vector<float>& tops, float opacity);
    void strokeLine (juce::Graphics& g, const std::vector<float>& tops, float thickness, float opacity);
    void paintCurve (juce::Graphics& g);
    void paintPivotMarker (juce::Graphics& g) const;
    static void paintLabels (juce::Graphics& g);
    static void clipToPanel (juce::Graphics& g);

    Picture picture, next;
    juce::Path curve, line;
    juce::FillType spectrumFill;
    std::vector<float> columnBins; // fractional bin of every window column at binRate
    double binRate = 0.0;

    juce::Image layer;                 // the live layer at layerScale, transparent where nothing is drawn
    juce::Rectangle<int> layerPixels;  // where the layer lies, in pixels of that scale
    float layerScale = 0.0f;
    bool layerDirty = true;
    std::vector<juce::PixelARGB> columnColours; // the fill's gradient, one colour per pixel column
};
} // namespace kv3

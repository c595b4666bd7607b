#pragma once

#include "editor/DisplayLayer.h"
#include "editor/DisplayPicture.h"
#include "editor/ResponseCurve.h"

#include <juce_graphics/juce_graphics.h>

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
    (in window units) and says whether it differs from the last, and where; paintLive() draws that
    picture into the layer where it changed since the layer was drawn, and places the layer. */
class DisplayPanel
{
public:
    static void paintBackdrop (juce::Graphics& g);

    /** Takes one frame's data; true when the picture changed by more than a sixty-fourth of a pixel. */
    bool update (double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Where the last update() changed the picture, in window units: every pixel that differs lies
        inside. Empty when it returned false. */
    const juce::RectangleList<int>& changedArea() const noexcept { return changed; }

    /** Draws the live layer of the last update at the pixel scale of g, opaque over the backdrop: the
        one given when it covers the well at that scale (the editor's cached background), else the
        display's own backdrop over the well's floor. */
    void paintLive (juce::Graphics& g, const juce::Image* backdrop = nullptr);

    void paintLive (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Backdrop and live layer together, as they appear on screen. */
    void paint (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Builds a spectrum's line through every pixel column; empty for an empty spectrum. */
    void buildSpectrumLine (juce::Path& line, double sampleRate, SpectrumView spectrum);

    /** The live layer's area in window units (the spectrum well). */
    static juce::Rectangle<float> area() noexcept;

private:
    struct DrawnSpectrum
    {
        double sampleRate = 0.0;
        std::vector<float> bins;
    };
    void topsFor (std::vector<float>& tops, const std::vector<float>& drawnTops, DrawnSpectrum& drawn, double sampleRate,
                  SpectrumView spectrum);
    void computeTops (std::vector<float>& tops, double sampleRate, SpectrumView spectrum);
    void updateColumnBins (double sampleRate);
    static bool coversOpaquely (const juce::Image& backdrop, float pixelScale);
    const juce::Image& ownBackdropAt (float pixelScale);

    DisplayPicture picture, next;
    std::vector<float> columnBins; // fractional bin of every window column at binRate
    double binRate = 0.0;
    unsigned drawnCurveRevision = 0; // the curve's drawing is kept while its response stays
    DrawnSpectrum drawnInput, drawnOutput;

    DisplayLayer layer;
    bool layerDirty = true;           // the whole layer is to be drawn
    juce::RectangleList<int> changed; // window units: what the last update changed
    juce::RectangleList<int> undrawn; // window units: what changed since the layer was drawn
    juce::Image ownBackdrop;
    float ownBackdropScale = 0.0f;
};
} // namespace kv3

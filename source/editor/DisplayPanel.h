#pragma once

#include "editor/ResponseCurve.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <limits>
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
    geometry. The drawn layer is kept at the pixel size it was last drawn for: a new picture is drawn
    into it only where it differs from the one drawn, and a repaint of an unchanged picture only places
    it again. The spectra are drawn column by column of pixels: the fill a gradient, one colour per
    column, revealed from the line down; the line the span its stroke covers in the column. */
class DisplayPanel
{
public:
    DisplayPanel();

    static void paintBackdrop (juce::Graphics& g);

    /** Takes one frame's data; true when the picture changed by more than a sixty-fourth of a pixel. */
    bool update (double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Where the last update() changed the picture, in window units: every pixel that differs lies
        inside. Empty when it returned false. */
    const juce::RectangleList<int>& changedArea() const noexcept { return changed; }

    /** Draws the live layer of the last update at the pixel scale of g. With the backdrop under it as
        an image at that scale (the editor's cached background), the layer is drawn opaque over a copy
        of it and placed without blending. */
    void paintLive (juce::Graphics& g, const juce::Image* backdrop = nullptr);

    /** Whether the live layer drawn over this backdrop at this pixel scale covers its whole area. */
    static bool coversOpaquely (const juce::Image& backdrop, float pixelScale);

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

    struct DrawnSpectrum
    {
        double sampleRate = 0.0;
        std::vector<float> bins;
    };
    void topsFor (std::vector<float>& tops, const std::vector<float>& drawnTops, DrawnSpectrum& drawn, double sampleRate,
                  SpectrumView spectrum);
    void computeTops (std::vector<float>& tops, double sampleRate, SpectrumView spectrum);
    void updateColumnBins (double sampleRate);
    void markChanges (const Picture& before, const Picture& after);
    bool needsWholeLayer (float scale, const juce::Image* backdrop) const;
    void renderWholeLayer (float scale, const juce::Image* backdrop);
    void renderLayerArea (const juce::RectangleList<int>& pixels);
    void prepareFilledBackdrops (const juce::Image& backdrop);
    void computeFullRows();
    void drawSpectraOverBackdrop (juce::Rectangle<int> pixels);
    struct ColumnSpans
    {
        float fillTop, fillBottom, lineTop, lineBottom; // layer pixel rows
    };
    ColumnSpans spansOf (const std::vector<float>& tops, int x, float thickness) const;
    template <typename PixelType>
    void drawSpectra (juce::Image::BitmapData& pixels);
    void toWindowUnits (juce::Graphics& g) const;
    void drawCurveImage();
    void blendCurve (juce::Rectangle<int> pixels);
    void paintCurve (juce::Graphics& g);
    void paintPivotMarker (juce::Graphics& g) const;
    struct Label
    {
        juce::String text;
        juce::Rectangle<int> area;
        float fontHeight;
        juce::Colour shadow, colour;
        juce::Justification justification;
    };
    static const std::vector<Label>& labels();
    static void paintLabels (juce::Graphics& g);
    void prepareLabels();
    void blendLabels (juce::Rectangle<int> pixels);
    static void clipToPanel (juce::Graphics& g);

    Picture picture, next;
    juce::Path curve;
    juce::Image curveImage; // the curve and pivot marker over nothing, as last drawn
    std::array<float, 101> curveImageYs {};
    juce::Point<float> curveImagePivot;
    float curveImageScale = 0.0f;
    std::vector<std::pair<int, int>> curveRows; // the rows [first, end) the curve image covers, per column
    juce::FillType spectrumFill;
    std::vector<float> columnBins; // fractional bin of every window column at binRate
    double binRate = 0.0;

    juce::Image layer;                 // the live layer at layerScale: over a copy of the backdrop, or transparent
    juce::Rectangle<int> layerPixels;  // where the layer lies, in pixels of that scale
    float layerScale = 0.0f;
    bool layerDirty = true;            // the whole layer is to be drawn
    juce::RectangleList<int> changed;  // window units: what the last update changed
    juce::RectangleList<int> undrawn;  // window units: what changed since the layer was drawn
    juce::Image preparedBackdrop;      // the backdrop the filled backdrops were made from
    juce::Image labelsImage;           // the labels over nothing, at labelsScale
    float labelsScale = 0.0f;
    std::vector<juce::Rectangle<int>> labelPixels; // where each label lies in the layer
    unsigned drawnCurveRevision = 0; // the curve's drawing is kept while its response stays
    DrawnSpectrum drawnInput, drawnOutput;
    std::vector<juce::PixelARGB> columnColours; // the fill's gradient, one colour per pixel column
    /** Rows of one pixel column a span covers: fully from first to end, partly at topRow and bottomRow. */
    struct RowSpan
    {
        RowSpan() = default;
        RowSpan (float top, float bottom, float alpha256);

        juce::uint32 alphaAt (int row) const noexcept
        {
            if (row >= first && row < end)
                return fullAlpha;
            return row == topRow ? topAlpha : row == bottomRow ? bottomAlpha : 0u;
        }

        int topRow = 0, first = 0, end = 0, bottomRow = -1;
        juce::uint32 topAlpha = 0, fullAlpha = 0, bottomAlpha = 0;
    };
    struct Column
    {
        RowSpan spans[4]; // input fill, input line, output fill, output line
        int firstRow = std::numeric_limits<int>::max();
        int bothFirst = 0, bothEnd = 0; // rows both fills cover fully
        juce::uint32 bothAlpha = 0;
    };
    std::vector<Column> columns; // what covers each pixel column, rebuilt with the layer
    std::vector<int> firstRows;  // the first row anything covers, per column
    std::vector<juce::Image> filledBackdrops; // the backdrop bare, under either fill and under both
    std::vector<int> inputFullRows, outputFullRows;
};
} // namespace kv3

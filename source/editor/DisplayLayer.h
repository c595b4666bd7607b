#pragma once

#include "editor/DisplayPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace kv3
{
/** The display's live layer at the pixel size it is shown at, drawn opaque over a copy of the
    display's backdrop: both spectra, the response curve with its pivot marker, and the scale's labels.

    The spectra and the curve are drawn column by column of pixels: a fill is a copy of the backdrop
    kept under that fill (the gradient revealed from the line down), a line is the span its stroke
    covers in the column. The pivot marker and the labels are drawn once into images of their own and
    blended in. So every pixel depends only on the picture near it, and a layer mended where the picture
    changed is, pixel for pixel, the layer drawn whole.

    Drawing waits for painting. Painted through a window renderer that lets it, the layer's pixels
    are worked out straight into the window's pixels under the clip; otherwise the layer is brought up
    to date where it changed and placed. */
class DisplayLayer
{
public:
    DisplayLayer();

    /** Whether the layer holds a drawing at this pixel scale over this backdrop, to be mended. */
    bool canMend (float scale, const juce::Image& backdrop) const noexcept;

    /** Takes a picture to draw whole. The backdrop is opaque (RGB) and covers the well at this scale. */
    void drawWhole (const DisplayPicture& picture, float scale, const juce::Image& backdrop);

    /** Takes a picture that differs from the last only within an area in window units. */
    void mend (const DisplayPicture& picture, const juce::RectangleList<int>& windowArea);

    /** Draws the layer's pixels under g's clip: straight into the window's pixels when g allows it,
        else into the layer where it changed, then placed (a plain copy when g has the layer's pixel
        scale). */
    void paint (juce::Graphics& g);

private:
    struct ColumnSpans
    {
        float fillTop, fillBottom, lineTop, lineBottom; // layer pixel rows
    };
    /** The segments of a polyline that cross a pixel column: first to end, not clamped to the line. */
    struct Segments
    {
        int first, end;
    };
    /** Where one pixel column of the layer lies, worked out once per size. */
    struct ColumnPlace
    {
        float left, right, centre; // window units
        float floor;               // the lowest window y the fills reach there
        float side;                // 256 times the column's share inside the well's straight sides
        Segments spectrum, curve;  // of a spectrum's line and of the curve
    };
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

        // small, as a frame works out and reads thousands of them
        std::int16_t topRow = 0, first = 0, end = 0, bottomRow = -1;
        std::uint16_t topAlpha = 0, fullAlpha = 0, bottomAlpha = 0; // of 256
        bool covers = false;                                        // whether the span covers any of the column
    };

    /** Pixels drawn into: the layer's pixel (x, y) lands on their pixel (x, y) + offset. */
    struct Canvas
    {
        const juce::Image::BitmapData& pixels;
        juce::Point<int> offset;

        juce::uint8* at (int x, int y) const noexcept { return pixels.getPixelPointer (x + offset.x, y + offset.y); }
    };

    void prepare (float scale, const juce::Image& backdrop);
    void prepareFilledBackdrops (const juce::Image& backdrop);
    void prepareLabels();
    void prepareMarker (juce::Point<float> pivot);
    void toLayerPixels (juce::Graphics& g, juce::Point<int> imageOrigin) const;
    void noteChangedLines (const DisplayPicture& picture);
    void computeColumns (const DisplayPicture& picture, juce::Range<int> range);
    void markStale (juce::Rectangle<int> pixels);
    bool paintIntoWindow (juce::Graphics& g);
    void bringLayerUpToDate();
    void drawArea (const Canvas& canvas, juce::Rectangle<int> pixels);
    template <typename Pixel>
    void drawArea (const Canvas& canvas, juce::Rectangle<int> pixels);
    template <typename Pixel>
    void copyFills (const Canvas& canvas, juce::Rectangle<int> pixels);
    template <typename Pixel>
    void drawEdgesAndLines (const Canvas& canvas, juce::Rectangle<int> pixels);
    template <typename Pixel>
    void blendImage (const Canvas& canvas, const juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> pixels);
    template <typename Use>
    void sweepColumns (size_t line, Polyline polyline, float thickness, juce::Range<int> range, Use&& use);
    ColumnSpans spansOf (Polyline line, const ColumnPlace& place, Segments segments, float yLeft, float yRight, float thickness) const noexcept;

    juce::FillType spectrumFill;
    juce::Image layer;                // RGB, at scale
    juce::RectangleList<int> stale;   // layer pixels whose picture changed since the layer itself was drawn
    juce::Rectangle<int> layerPixels; // where the layer lies, in pixels of that scale
    float scale = 0.0f;
    juce::Image preparedBackdrop;     // the backdrop the filled backdrops were made from
    std::vector<juce::Image> filledBackdrops; // under the well: bare, under the input's fill, the output's, both
    std::vector<juce::PixelARGB> columnColours; // the fill's gradient, one colour per pixel column
    std::vector<ColumnPlace> places;            // one per pixel column
    std::vector<int> inputFullRows, outputFullRows; // the first row each fill covers fully, per column
    /** What covers one pixel column, worked out again only for the lines that changed since. */
    struct Column
    {
        // in drawing order: the input's fill edge and line, the output's, the curve
        std::array<RowSpan, 5> spans;
        std::array<juce::uint64, 3> revisions {}; // of the lines (input, output, curve) the spans are for
    };
    std::vector<Column> columns;
    /** The picture's lines as last drawn, and how often each has changed: a column keeps what it
        worked out for a line until the line changes. */
    DisplayPicture lastPicture;
    std::array<juce::uint64, 3> lineRevisions { 1, 1, 1 };
    juce::Image labelsImage;          // the labels over nothing, layer-sized
    std::vector<juce::Rectangle<int>> labelPixels; // where each label lies in the layer
    juce::Image markerImage;          // the pivot marker over nothing, at markerOrigin in the layer
    juce::Point<int> markerOrigin;
    juce::Point<float> markerPivot { std::numeric_limits<float>::max(), 0.0f };
};
} // namespace kv3

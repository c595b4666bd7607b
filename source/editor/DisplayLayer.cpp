#include "editor/DisplayLayer.h"

#include "editor/PixelImage.h"
#include "look/CopyingRenderer.h"
#include "look/Fonts.h"
#include "look/Prefetch.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kv3
{
using namespace display;

namespace
{
    constexpr float fillBottom = panelBottom + 2.0f; // the fills close just under the well's floor
    constexpr float inputFillOpacity = 0.18f, outputFillOpacity = 0.42f;
    const juce::PixelARGB curveColour = juce::Colour (0xFFFFA500u).getPixelARGB();

    /** The lowest y (window units) the rounded well shows at a window x: its floor, raised in the
        two rounded corners. */
    float wellFloorAt (float x) noexcept
    {
        const float inset = std::min (x - panelLeft, panelRight - x);
        if (inset >= wellCorner)
            return panelBottom;
        if (inset <= 0.0f)
            return panelBottom - wellCorner;
        const float dx = wellCorner - inset;
        return panelBottom - wellCorner + std::sqrt (wellCorner * wellCorner - dx * dx);
    }

    /** The columns an area covers, as ranges apart from one another: a change at both ends of the
        well leaves the columns between alone. */
    std::vector<juce::Range<int>> columnRangesOf (const juce::RectangleList<int>& area)
    {
        std::vector<juce::Range<int>> ranges;
        for (const auto r : area)
            ranges.push_back (r.getHorizontalRange());
        std::sort (ranges.begin(), ranges.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        std::vector<juce::Range<int>> merged;
        for (const auto range : ranges)
        {
            if (! merged.empty() && range.getStart() <= merged.back().getEnd())
                merged.back() = merged.back().getUnionWith (range);
            else
                merged.push_back (range);
        }
        return merged;
    }

    juce::FillType makeSpectrumFill()
    {
        juce::ColourGradient gradient (juce::Colour (0xFFDF3B8Du), panelLeft, 0.0f, juce::Colour (0xFF9DFF00u), panelRight, 0.0f, false);
        gradient.addColour (0.3, juce::Colour (0xFF00F2FFu));
        gradient.addColour (0.7, juce::Colour (0xFF00F2FFu));
        return juce::FillType (gradient);
    }

    //==========================================================================
    struct Label
    {
        juce::String text;
        juce::Rectangle<int> area;
        float fontHeight;
        juce::Colour shadow, colour;
        juce::Justification justification;
    };
    const juce::Point<int> labelShadowOffset { 1, 1 };

    /** The scale's labels, in window units: the frequencies under the grid, the spectrum levels on
        the right and the response marks on the left. */
    const std::vector<Label>& labels()
    {
        static const std::vector<Label> all = []
        {
            constexpr float frequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
            constexpr const char* frequencyTexts[] = { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
            constexpr int levels[] = { 0, -15, -30, -45, -60, -75 };
            constexpr int responseMarks[] = { 12, 8, 4, 0, -4, -8 };
            const juce::Colour labelColour (0xBDDADADAu), shadow (0x4D000000u);
            std::vector<Label> list;
            for (size_t k = 0; k < std::size (frequencies); ++k)
            {
                const float x = xOfFrequency (frequencies[k]);
                if (x > 26.0f && x < 684.0f)
                    list.push_back ({ frequencyTexts[k], { juce::roundToInt (x) - 20, 291, 40, 12 }, 11.0f, juce::Colour (0x4C000000u),
                                      labelColour, juce::Justification::centred });
            }
            for (size_t k = 0; k < std::size (responseMarks); ++k)
            {
                const int level = levels[k], mark = responseMarks[k];
                const int t = juce::roundToInt (yOfSpectrumDb ((float) level) - 6.0f);
                list.push_back ({ juce::String (level), { 658, t, 25, 12 }, 10.5f, shadow, labelColour, juce::Justification::right });
                list.push_back ({ (mark > 0 ? "+" : "") + juce::String (mark) + "dB", { 28, t, 40, 12 }, 10.5f, shadow,
                                  juce::Colour (mark == 0 ? 0xE600D4FFu : 0xB8DADADAu), juce::Justification::left });
            }
            return list;
        }();
        return all;
    }

    void paintLabels (juce::Graphics& g)
    {
        for (const auto& label : labels())
        {
            g.setFont (getRegularFont (label.fontHeight));
            g.setColour (label.shadow);
            g.drawText (label.text, label.area + labelShadowOffset, label.justification, true);
            g.setColour (label.colour);
            g.drawText (label.text, label.area, label.justification, true);
        }
    }

    void paintPivotMarker (juce::Graphics& g, juce::Point<float> centre)
    {
        const auto dot = [&] (float diameter, juce::uint32 argb)
        {
            g.setColour (juce::Colour (argb));
            g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
        };
        dot (18.0f, 0x2400D4FF);
        dot (12.0f, 0x3800D4FF);
        dot (8.0f, 0xFF00D4FF);
    }

    /** A colour weighted by a pixel's coverage (of 256), as a blend at that coverage weighs it: blending
        the result at full strength gives the same pixel, bit for bit. */
    juce::PixelARGB weighted (juce::PixelARGB colour, juce::uint32 alpha) noexcept
    {
        const auto times = [alpha] (juce::uint8 component) { return (juce::uint8) ((alpha * component) >> 8); };
        return { times (colour.getAlpha()), times (colour.getRed()), times (colour.getGreen()), times (colour.getBlue()) };
    }

    template <typename Pixel>
    void blendRows (juce::uint8* pixel, int lineStride, int rows, juce::PixelARGB colour) noexcept
    {
        for (int i = 0; i < rows; ++i, pixel += lineStride)
            reinterpret_cast<Pixel*> (pixel)->blend (colour);
    }
} // namespace

DisplayLayer::DisplayLayer() : spectrumFill (makeSpectrumFill()) {}

bool DisplayLayer::canMend (float pixelScale, const juce::Image& backdrop) const noexcept
{
    return layer.isValid() && pixelScale == scale && preparedBackdrop == backdrop;
}

void DisplayLayer::drawWhole (const DisplayPicture& picture, float pixelScale, const juce::Image& backdrop)
{
    prepare (pixelScale, backdrop);
    noteChangedLines (picture);
    computeColumns (picture, layer.getBounds().getHorizontalRange());
    prepareMarker (picture.pivot);
    stale = layer.getBounds();
}

void DisplayLayer::mend (const DisplayPicture& picture, const juce::RectangleList<int>& windowArea)
{
    // the area in the layer's pixels, rounded out to whole pixels
    juce::RectangleList<int> pixels;
    for (const auto r : windowArea)
        pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer().translated (-layerPixels.getX(), -layerPixels.getY()));
    pixels.clipTo (layer.getBounds());
    noteChangedLines (picture);
    for (const auto columnRange : columnRangesOf (pixels))
        computeColumns (picture, columnRange);
    prepareMarker (picture.pivot);
    for (const auto r : pixels)
        markStale (r);
}

void DisplayLayer::markStale (juce::Rectangle<int> pixels)
{
    stale.add (pixels);
    constexpr int mostRectangles = 64; // past that, one box is quicker to keep and to draw
    if (stale.getNumRectangles() > mostRectangles)
        stale = stale.getBounds();
}

void DisplayLayer::paint (juce::Graphics& g)
{
    if (paintIntoWindow (g))
        return;
    bringLayerUpToDate();
    placePixelImage (g, layer, layerPixels.getPosition(), scale);
}

/** Works out the pixels under the clip straight into the window's, when the renderer lets it and
    they map one to one onto the layer's. The layer is left as it was, to be drawn where the picture
    changed when a painting needs it. */
bool DisplayLayer::paintIntoWindow (juce::Graphics& g)
{
    const auto placement = juce::AffineTransform::translation ((float) layerPixels.getX(), (float) layerPixels.getY()).scaled (1.0f / scale);
    const auto target = CopyingRenderer::pixelTarget (g, layer.getBounds(), placement);
    if (! target.has_value())
        return false;
    const juce::Image::BitmapData window (target->pixels, juce::Image::BitmapData::readWrite);
    const Canvas canvas { window, target->origin };
    for (const auto area : target->areas)
        drawArea (canvas, area - target->origin);
    return true;
}

void DisplayLayer::bringLayerUpToDate()
{
    if (stale.isEmpty())
        return;
    const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
    for (const auto area : stale)
        drawArea ({ pixels, {} }, area);
    stale.clear();
}

//==============================================================================
void DisplayLayer::prepare (float pixelScale, const juce::Image& backdrop)
{
    const auto pixels = (juce::Rectangle<float> (panelLeft, panelTop, panelWidth, panelHeight) * pixelScale).getSmallestIntegerContainer();
    if (canMend (pixelScale, backdrop) && pixels == layerPixels)
        return;
    scale = pixelScale;
    layerPixels = pixels;
    layer = juce::Image (juce::Image::RGB, std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), true);
    columnColours.clear();
    places.clear();
    const auto& gradient = *spectrumFill.gradient;
    for (int x = 0; x < layer.getWidth(); ++x)
    {
        const float windowX = ((float) (layerPixels.getX() + x) + 0.5f) / scale;
        columnColours.push_back (gradient.getColourAtPosition ((windowX - panelLeft) / panelWidth).getPixelARGB());
        const float left = (float) (layerPixels.getX() + x) / scale, right = (float) (layerPixels.getX() + x + 1) / scale;
        const float centre = left + 0.5f / scale;
        const float side = 256.0f * juce::jlimit (0.0f, 1.0f, (std::min (right, panelRight) - std::max (left, panelLeft)) * scale);
        const auto segmentsOf = [&] (float step) -> Segments
        {
            return { (int) std::floor ((left - panelLeft) / step), (int) std::ceil ((right - panelLeft) / step) };
        };
        places.push_back ({ left, right, centre, std::min (fillBottom, wellFloorAt (centre)), side, segmentsOf (Polyline::spectrumStep),
                            segmentsOf (Polyline::curveStep) });
    }
    prepareFilledBackdrops (backdrop);
    preparedBackdrop = backdrop;
    inputFullRows.resize ((size_t) layer.getWidth());
    outputFullRows.resize ((size_t) layer.getWidth());
    columns.assign ((size_t) layer.getWidth(), {}); // revision 0: worked out for no line yet
    prepareLabels();
    markerPivot = { std::numeric_limits<float>::max(), 0.0f };
}

/** The backdrop under the well four times: bare, under the input's fill, under the output's, under
    both, each fill reaching down to the well's floor. Drawing the spectra then copies, pixel by pixel,
    from the one that the two fills' lines leave showing there: the gradient revealed column by column. */
void DisplayLayer::prepareFilledBackdrops (const juce::Image& backdrop)
{
    const auto bare = backdrop.getClippedImage (layerPixels).createCopy();
    const float originY = (float) layerPixels.getY();
    const auto withFill = [&] (const juce::Image& under, float opacity)
    {
        auto image = under.createCopy();
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto& place = places[(size_t) x];
            const RowSpan span (0.0f, place.floor * scale - originY, opacity * place.side);
            for (int y = 0; y < pixels.height; ++y)
                if (const auto alpha = span.alphaAt (y); alpha > 0)
                    reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->blend (columnColours[(size_t) x], alpha);
        }
        return image;
    };
    const auto input = withFill (bare, inputFillOpacity);
    // kept as four-byte pixels: copied into a window's as they are, and picked four at a time
    filledBackdrops.clear();
    for (const auto& image : { bare, input, withFill (bare, outputFillOpacity), withFill (input, outputFillOpacity) })
        filledBackdrops.push_back (image.convertedToFormat (juce::Image::ARGB));
}

/** Transforms a context drawing into an image whose top left lies at imageOrigin in the layer to
    window units, clipped to the well. */
void DisplayLayer::toLayerPixels (juce::Graphics& g, juce::Point<int> imageOrigin) const
{
    const auto origin = (layerPixels.getPosition() + imageOrigin).toFloat();
    g.addTransform (juce::AffineTransform::scale (scale).translated (-origin.x, -origin.y));
    clipToWell (g);
}

/** The labels drawn once over nothing at the layer's size, and where each lies in the layer. */
void DisplayLayer::prepareLabels()
{
    labelsImage = juce::Image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    {
        juce::Graphics g (labelsImage);
        toLayerPixels (g, {});
        paintLabels (g);
    }
    labelPixels.clear();
    for (const auto& label : labels())
    {
        const auto drawn = label.area.getUnion (label.area + labelShadowOffset).toFloat() * scale;
        labelPixels.push_back (drawn.getSmallestIntegerContainer().expanded (1).translated (-layerPixels.getX(), -layerPixels.getY()));
    }
}

/** The pivot marker drawn over nothing where it lies, when it has moved. */
void DisplayLayer::prepareMarker (juce::Point<float> pivot)
{
    if (pivot == markerPivot)
        return;
    markerPivot = pivot;
    const auto area = (juce::Rectangle<float> (20.0f, 20.0f).withCentre (pivot) * scale).getSmallestIntegerContainer();
    markerOrigin = area.getPosition() - layerPixels.getPosition();
    markerImage = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (markerImage);
    toLayerPixels (g, markerOrigin);
    paintPivotMarker (g, pivot);
}

//==============================================================================
/** Draws the prepared picture within some pixels of the layer, onto a canvas of three-byte RGB pixels
    or four-byte ones (ARGB, or RGB with a fourth byte unused, which takes the same colours): the fills,
    the fills' edges and the lines in drawing order (input, output, curve), then the pivot marker and
    the labels over them. */
void DisplayLayer::drawArea (const Canvas& canvas, juce::Rectangle<int> pixels)
{
    if (canvas.pixels.pixelStride == 4)
        drawArea<juce::PixelARGB> (canvas, pixels);
    else
        drawArea<juce::PixelRGB> (canvas, pixels);
}

template <typename Pixel>
void DisplayLayer::drawArea (const Canvas& canvas, juce::Rectangle<int> pixels)
{
    copyFills<Pixel> (canvas, pixels);
    drawEdgesAndLines<Pixel> (canvas, pixels);
    blendImage<Pixel> (canvas, markerImage, markerOrigin, pixels);
    for (const auto& area : labelPixels)
        blendImage<Pixel> (canvas, labelsImage, {}, pixels.getIntersection (area));
}

/** Gives each line of the picture that differs from the one last drawn a new revision. */
void DisplayLayer::noteChangedLines (const DisplayPicture& picture)
{
    if (picture.inputTops != lastPicture.inputTops)
        ++lineRevisions[0];
    if (picture.outputTops != lastPicture.outputTops)
        ++lineRevisions[1];
    if (picture.curveYs != lastPicture.curveYs)
        ++lineRevisions[2];
    lastPicture = picture;
}

inline DisplayLayer::RowSpan::RowSpan (float top, float bottom, float alpha256)
{
    if (bottom <= top)
        return;
    covers = true;
    const int upper = (int) std::floor (top), lower = (int) std::ceil (bottom) - 1;
    const auto alphaOf = [alpha256] (float coverage) { return (std::uint16_t) (alpha256 * coverage + 0.5f); };
    topRow = (std::int16_t) upper;
    if (upper == lower)
    {
        topAlpha = alphaOf (bottom - top);
        first = end = (std::int16_t) (upper + 1);
        return;
    }
    bottomRow = (std::int16_t) lower;
    topAlpha = alphaOf ((float) (upper + 1) - top);
    bottomAlpha = alphaOf (bottom - (float) lower);
    fullAlpha = alphaOf (1.0f);
    first = (std::int16_t) (upper + 1);
    end = (std::int16_t) lower;
}

/** What covers each pixel column in a range: the first row each fill covers fully, and the spans of
    the fills' edges and of the lines, in drawing order. Only for the lines that changed since the
    column was last worked out. */
void DisplayLayer::computeColumns (const DisplayPicture& picture, juce::Range<int> range)
{
    struct Spectrum
    {
        const std::vector<float>& tops;
        std::vector<int>& fullRows;
        float fillOpacity, thickness, lineOpacity;
    };
    const Spectrum spectra[] = { { picture.inputTops, inputFullRows, inputFillOpacity, 1.0f, 0.35f },
                                 { picture.outputTops, outputFullRows, outputFillOpacity, 2.0f, 1.0f } };
    for (size_t k = 0; k < 2; ++k)
    {
        const auto& s = spectra[k];
        if (s.tops.size() < 2)
        {
            sweepColumns (k, {}, 0.0f, range, [&] (int x, Column& column, const ColumnSpans*)
            {
                column.spans[2 * k] = column.spans[2 * k + 1] = {};
                s.fullRows[(size_t) x] = std::numeric_limits<int>::max();
            });
            continue;
        }
        sweepColumns (k, Polyline::of (s.tops), s.thickness, range, [&] (int x, Column& column, const ColumnSpans* spans)
        {
            s.fullRows[(size_t) x] = (int) std::ceil (spans->fillTop);
            const float side = places[(size_t) x].side;
            if (side <= 0.0f) // outside the well's sides: the fill shows through the copies alone
            {
                column.spans[2 * k] = column.spans[2 * k + 1] = {};
                return;
            }
            column.spans[2 * k] = RowSpan (spans->fillTop, std::min (std::ceil (spans->fillTop), spans->fillBottom), s.fillOpacity * side);
            column.spans[2 * k + 1] = RowSpan (spans->lineTop, spans->lineBottom, s.lineOpacity * side);
        });
    }
    sweepColumns (2, Polyline::curveOf (picture), curveThickness, range, [&] (int x, Column& column, const ColumnSpans* spans)
    {
        const float side = places[(size_t) x].side;
        column.spans[4] = side > 0.0f ? RowSpan (spans->lineTop, spans->lineBottom, side) : RowSpan();
    });
}

/** Calls use (x, column, spans) for each column in a range whose spans for one line are out of date,
    and marks them up to date. A line's y at a column's right is its y at the next column's left, so
    each is worked out once. Without a line (no points) the spans are null. */
template <typename Use>
void DisplayLayer::sweepColumns (size_t line, Polyline polyline, float thickness, juce::Range<int> range, Use&& use)
{
    bool leftKnown = false;
    float yLeft = 0.0f;
    for (int x = range.getStart(); x < range.getEnd(); ++x)
    {
        auto& column = columns[(size_t) x];
        if (column.revisions[line] == lineRevisions[line])
        {
            leftKnown = false;
            continue;
        }
        column.revisions[line] = lineRevisions[line];
        if (polyline.count < 2)
        {
            use (x, column, nullptr);
            continue;
        }
        const auto& place = places[(size_t) x];
        if (! leftKnown)
            yLeft = polyline.yAt (place.left);
        const float yRight = polyline.yAt (place.right);
        const auto spans = spansOf (polyline, place, line < 2 ? place.spectrum : place.curve, yLeft, yRight, thickness);
        use (x, column, &spans);
        yLeft = yRight;
        leftKnown = true;
    }
}

namespace
{
    /** Sets RGB pixels from opaque ARGB ones. */
    void setRgbRun (juce::uint8* target, const juce::PixelARGB* source, int count) noexcept
    {
        auto* pixel = reinterpret_cast<juce::PixelRGB*> (target);
        for (int x = 0; x < count; ++x)
            pixel[x].set (source[x]);
    }
} // namespace

/** Each pixel is copied from the backdrop its column's fills leave showing there: the bare one above
    both fills' full rows, one fill's copy between them, the copy under both below. */
template <typename Pixel>
void DisplayLayer::copyFills (const Canvas& canvas, juce::Rectangle<int> pixels)
{
    const juce::Image::BitmapData bare (filledBackdrops[0], juce::Image::BitmapData::readOnly),
        input (filledBackdrops[1], juce::Image::BitmapData::readOnly), output (filledBackdrops[2], juce::Image::BitmapData::readOnly),
        both (filledBackdrops[3], juce::Image::BitmapData::readOnly);
    const int left = pixels.getX(), width = pixels.getWidth();
    const int* inputRows = inputFullRows.data() + left;
    const int* outputRows = outputFullRows.data() + left;
    // rows above every fill's line and rows below every line are copied whole from one backdrop
    int allBare = std::numeric_limits<int>::max(), allBoth = std::numeric_limits<int>::min();
    for (int i = 0; i < width; ++i)
    {
        allBare = std::min ({ allBare, inputRows[i], outputRows[i] });
        allBoth = std::max ({ allBoth, inputRows[i], outputRows[i] });
    }
    const auto rowBytes = (size_t) (4 * width);
    // the backdrops are larger than the cache and read a short run per row: the rows ahead are asked
    // for early, only from the backdrops they can need
    const auto prefetchRow = [&] (int y)
    {
        for (const auto* source : { &bare, &input, &output, &both })
            if ((source == &bare || y >= allBare) && (source == &both || y < allBoth))
                prefetchBytes (source->getPixelPointer (left, y), rowBytes);
    };
    constexpr int rowsAhead = 3;
    for (int y = pixels.getY(); y < std::min (pixels.getBottom(), pixels.getY() + rowsAhead); ++y)
        prefetchRow (y);
    // row by row, so that every image is read in the order it lies in memory
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
    {
        if (y + rowsAhead < pixels.getBottom())
            prefetchRow (y + rowsAhead);
        auto* target = canvas.at (left, y);
        const auto row = [y, left] (const juce::Image::BitmapData& image)
        { return reinterpret_cast<const juce::uint32*> (image.getPixelPointer (left, y)); };
        if (y < allBare || y >= allBoth)
        {
            const auto* source = row (y < allBare ? bare : both);
            if constexpr (std::is_same_v<Pixel, juce::PixelARGB>)
                std::memcpy (target, source, rowBytes);
            else
                setRgbRun (target, reinterpret_cast<const juce::PixelARGB*> (source), width);
            continue;
        }
        const juce::uint32 *bareRow = row (bare), *inputRow = row (input), *outputRow = row (output), *bothRow = row (both);
        if constexpr (std::is_same_v<Pixel, juce::PixelARGB>)
        {
            // picked by masks from all four, which the compiler does several pixels at a time
            auto* out = reinterpret_cast<juce::uint32*> (target);
            for (int i = 0; i < width; ++i)
            {
                const auto underInput = 0u - (juce::uint32) (y >= inputRows[i]), underOutput = 0u - (juce::uint32) (y >= outputRows[i]);
                const auto withoutOutput = (inputRow[i] & underInput) | (bareRow[i] & ~underInput);
                const auto withOutput = (bothRow[i] & underInput) | (outputRow[i] & ~underInput);
                out[i] = (withOutput & underOutput) | (withoutOutput & ~underOutput);
            }
        }
        else
        {
            auto* out = reinterpret_cast<juce::PixelRGB*> (target);
            for (int i = 0; i < width; ++i)
            {
                const bool underInput = y >= inputRows[i], underOutput = y >= outputRows[i];
                const auto* pick = underInput ? (underOutput ? bothRow : inputRow) : (underOutput ? outputRow : bareRow);
                out[i].set (reinterpret_cast<const juce::PixelARGB*> (pick)[i]);
            }
        }
    }
}

/** What the copies leave: the row each fill's edge crosses, and the lines, blended in drawing order.
    A span's covered rows take one weight; only its first and last rows take their own. */
template <typename Pixel>
void DisplayLayer::drawEdgesAndLines (const Canvas& canvas, juce::Rectangle<int> pixels)
{
    const int lineStride = canvas.pixels.lineStride, top = pixels.getY(), bottom = pixels.getBottom();
    const auto blendRow = [&] (int x, int row, juce::PixelARGB colour, juce::uint32 alpha)
    {
        if (row >= top && row < bottom && alpha > 0)
            reinterpret_cast<Pixel*> (canvas.at (x, row))->blend (weighted (colour, alpha));
    };
    for (int x = pixels.getX(); x < pixels.getRight(); ++x)
        for (size_t k = 0; k < columns[(size_t) x].spans.size(); ++k)
        {
            const auto& span = columns[(size_t) x].spans[k];
            if (! span.covers)
                continue;
            const auto colour = k < 4 ? columnColours[(size_t) x] : curveColour;
            blendRow (x, span.topRow, colour, span.topAlpha);
            const int first = std::max (top, (int) span.first), end = std::min (bottom, (int) span.end);
            if (first < end)
                blendRows<Pixel> (canvas.at (x, first), lineStride, end - first, weighted (colour, span.fullAlpha));
            blendRow (x, span.bottomRow, colour, span.bottomAlpha);
        }
}

/** Where a line covers one pixel column: its fill from the line down to the well's floor, and the
    span its stroke covers there (the line's rise across the column and its thickness measured
    upright), in the layer's pixel rows. Within the column the line runs through its ys at the
    column's sides and at the vertices between, and is as steep as the steepest segment crossing it. */
DisplayLayer::ColumnSpans DisplayLayer::spansOf (Polyline line, const ColumnPlace& place, Segments segments, float yLeft, float yRight,
                                                 float thickness) const noexcept
{
    const float originY = (float) layerPixels.getY();
    // beyond its ends the line runs flat at its end's y
    const int first = std::max (0, segments.first), end = std::min (line.count - 1, segments.end);
    float high = std::min (yLeft, yRight), low = std::max (yLeft, yRight), steepestRise = 0.0f;
    for (int b = first; b < end; ++b)
    {
        steepestRise = std::max (steepestRise, std::abs (line.ys[b + 1] - line.ys[b]));
        if (b > first)
        {
            high = std::min (high, line.ys[b]);
            low = std::max (low, line.ys[b]);
        }
    }
    const float steepest = steepestRise / line.step;
    const float halfUpright = 0.5f * thickness * std::sqrt (1.0f + steepest * steepest);
    return { line.yAt (place.centre) * scale - originY, place.floor * scale - originY, (high - halfUpright) * scale - originY,
             std::min (low + halfUpright, place.floor) * scale - originY };
}

/** Blends an image drawn over nothing, lying at origin in the layer, within some of its pixels. */
template <typename Pixel>
void DisplayLayer::blendImage (const Canvas& canvas, const juce::Image& image, juce::Point<int> origin, juce::Rectangle<int> pixels)
{
    const auto both = pixels.getIntersection (image.getBounds() + origin);
    if (both.isEmpty())
        return;
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    for (int y = both.getY(); y < both.getBottom(); ++y)
    {
        auto* target = reinterpret_cast<Pixel*> (canvas.at (both.getX(), y));
        const auto* source = reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (both.getX() - origin.x, y - origin.y));
        for (int x = 0; x < both.getWidth(); ++x)
            if (source[x].getAlpha() != 0) // most of a label's box is bare
                target[x].blend (source[x]);
    }
}
} // namespace kv3

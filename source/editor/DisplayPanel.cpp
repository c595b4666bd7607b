#include "editor/DisplayPanel.h"

#include "editor/DisplayGeometry.h"
#include "look/Fonts.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kv3
{
using namespace display;

namespace
{
    constexpr float gridFrequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    constexpr const char* frequencyTexts[] = { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
    constexpr int levelLines[] = { 0, -15, -30, -45, -60, -75, -90 };
    constexpr int responseMarks[] = { 12, 8, 4, 0, -4, -8 };
    const juce::Colour gridColour (0xFF333333u), zeroLineColour (0x3300D4FFu), labelColour (0xBDDADADAu);

    juce::FillType makeSpectrumFill()
    {
        juce::ColourGradient gradient (juce::Colour (0xFFDF3B8Du), panelLeft, 0.0f, juce::Colour (0xFF9DFF00u), panelRight, 0.0f, false);
        gradient.addColour (0.3, juce::Colour (0xFF00F2FFu));
        gradient.addColour (0.7, juce::Colour (0xFF00F2FFu));
        return juce::FillType (gradient);
    }

    void shade (juce::Graphics& g, float x1, float y1, float x2, float y2, juce::uint8 alpha, juce::Rectangle<float> area)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alpha), x1, y1, juce::Colours::transparentBlack, x2, y2, false));
        g.fillRect (area);
    }

    void shadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour shadow,
                       juce::Colour colour, juce::Justification justification, juce::Point<int> shadowOffset)
    {
        g.setColour (shadow);
        g.drawText (text, area + shadowOffset, justification, true);
        g.setColour (colour);
        g.drawText (text, area, justification, true);
    }

    constexpr float fillBottom = panelBottom + 2.0f; // the fills close just under the well's floor
    constexpr float wellCorner = 12.0f;
    constexpr float inputFillOpacity = 0.18f, outputFillOpacity = 0.42f;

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

    int quantised (float v) noexcept { return juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, v) * 64.0f); }

    bool sameQuantised (const float* a, const float* b, size_t n) noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (quantised (a[i]) != quantised (b[i]))
                return false;
        return true;
    }

    /** y of the polyline through every window column at a window x (clamped to the well). */
    float lineYAt (const std::vector<float>& tops, float windowX) noexcept
    {
        const float column = juce::jlimit (0.0f, (float) spectrumColumns, windowX - panelLeft);
        const auto b = std::min ((size_t) column, tops.size() - 2);
        const float t = column - (float) b;
        return tops[b] + t * (tops[b + 1] - tops[b]);
    }
} // namespace

namespace
{
    float magnitudeDb (const float* s, int n, float position) noexcept
    {
        const int i = juce::jlimit (0, n - 1, (int) std::floor (position));
        const int j = juce::jlimit (0, n - 1, i + 1);
        const float t = position - (float) i;
        const float m = (1.0f - t) * s[i] + t * s[j] + 1e-7f;
        return juce::Decibels::gainToDecibels (m, -100.0f);
    }
} // namespace

DisplayPanel::DisplayPanel() : spectrumFill (makeSpectrumFill()) {}

juce::Rectangle<float> DisplayPanel::area() noexcept
{
    return { panelLeft, panelTop, panelWidth, panelHeight };
}

void DisplayPanel::clipToPanel (juce::Graphics& g)
{
    juce::Path well;
    well.addRoundedRectangle (panelLeft, panelTop, panelWidth, panelHeight, wellCorner);
    g.reduceClipRegion (well);
}

void DisplayPanel::paintBackdrop (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    clipToPanel (g);

    g.setColour (gridColour);
    for (float f : gridFrequencies)
        g.fillRect (juce::roundToInt (xOfFrequency (f)), (int) panelTop, 1, (int) panelHeight);
    for (int dB : levelLines)
    {
        g.setColour (dB == -45 ? zeroLineColour : gridColour);
        g.fillRect ((int) panelLeft, juce::roundToInt (yOfSpectrumDb ((float) dB)), (int) panelWidth, 1);
    }

    shade (g, 0, panelTop, 0, panelTop + 50, 224, { panelLeft, panelTop, panelWidth, 50 });
    shade (g, 0, panelBottom, 0, panelBottom - 50, 224, { panelLeft, panelBottom - 50, panelWidth, 50 });
    shade (g, panelLeft, 0, panelLeft + 50, 0, 140, { panelLeft, panelTop, 50, panelHeight });
    shade (g, panelRight, 0, panelRight - 50, 0, 140, { panelRight - 50, panelTop, 50, panelHeight });

    g.setColour (juce::Colour (0x0A000000u));
    for (int y = (int) panelTop + 1; y < (int) panelBottom; y += 2)
        g.fillRect ((int) panelLeft, y, (int) panelWidth, 1);
}

//==============================================================================
bool DisplayPanel::Picture::sameDrawingAs (const Picture& other) const noexcept
{
    return inputTops.size() == other.inputTops.size() && outputTops.size() == other.outputTops.size()
        && sameQuantised (inputTops.data(), other.inputTops.data(), inputTops.size())
        && sameQuantised (outputTops.data(), other.outputTops.data(), outputTops.size())
        && sameQuantised (curveYs.data(), other.curveYs.data(), curveYs.size())
        && quantised (pivot.x) == quantised (other.pivot.x) && quantised (pivot.y) == quantised (other.pivot.y);
}

void DisplayPanel::updateColumnBins (double sampleRate)
{
    const double rate = displayRate (sampleRate);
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
    drawn.bins.assign (spectrum.bins, spectrum.bins + std::max (0, spectrum.size));
    computeTops (tops, sampleRate, spectrum);
}

void DisplayPanel::computeTops (std::vector<float>& tops, double sampleRate, SpectrumView spectrum)
{
    tops.clear();
    if (spectrum.bins == nullptr || spectrum.size <= 0)
        return;
    updateColumnBins (sampleRate);
    tops.resize ((size_t) spectrumColumns + 1);
    for (size_t b = 0; b < tops.size(); ++b)
        tops[b] = yOfSpectrumDb (magnitudeDb (spectrum.bins, spectrum.size, columnBins[b]));
}

void DisplayPanel::buildSpectrumLine (juce::Path& path, double sampleRate, SpectrumView spectrum)
{
    std::vector<float> tops;
    computeTops (tops, sampleRate, spectrum);
    path.clear();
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
    if (response.revision() == 0 || response.revision() != drawnCurveRevision)
    {
        for (int j = 0; j <= curvePoints; ++j)
            next.curveYs[(size_t) j] = yOfResponseDb (response.responseDbAt (frequencyAt ((float) j / (float) curvePoints)));
        next.pivot = { xOfFrequency (response.pivotHz()), yOfResponseDb (response.pivotDb()) };
        drawnCurveRevision = response.revision();
    }
    else
    {
        next.curveYs = picture.curveYs;
        next.pivot = picture.pivot;
    }

    if (! layerDirty && next.sameDrawingAs (picture))
        return false;
    std::swap (picture, next);
    layerDirty = true;
    return true;
}

//==============================================================================
void DisplayPanel::paintLive (juce::Graphics& g, const juce::Image* backdrop)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool opaque = backdrop != nullptr && backdrop->getFormat() == juce::Image::RGB
                     && backdrop->getBounds().contains ((area() * scale).getSmallestIntegerContainer());
    if (layerDirty || scale != layerScale || ! layer.isValid() || opaque != layer.isRGB())
        renderLayer (scale, opaque ? backdrop : nullptr);

    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    // the layer is drawn at the pixel size: placing it is a plain copy of its pixels
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (layer, juce::AffineTransform::translation ((float) layerPixels.getX(), (float) layerPixels.getY())
                                       .scaled (1.0f / scale));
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

void DisplayPanel::renderLayer (float scale, const juce::Image* backdrop)
{
    layerScale = scale;
    layerDirty = false;
    const auto pixels = (area() * scale).getSmallestIntegerContainer();
    const auto format = backdrop != nullptr ? juce::Image::RGB : juce::Image::ARGB;
    if (! layer.isValid() || pixels != layerPixels || layer.getFormat() != format)
    {
        layer = juce::Image (format, std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), true);
        layerPixels = pixels;
        columnColours.clear();
        filledBackdrops.clear();
    }
    if (backdrop == nullptr)
        layer.clear (layer.getBounds());

    if (columnColours.empty())
    {
        const auto& gradient = *spectrumFill.gradient;
        for (int x = 0; x < layerPixels.getWidth(); ++x)
        {
            const float windowX = ((float) (layerPixels.getX() + x) + 0.5f) / scale;
            columnColours.push_back (gradient.getColourAtPosition ((windowX - panelLeft) / panelWidth).getPixelARGB());
        }
    }

    if (backdrop != nullptr)
    {
        if (filledBackdrops.empty())
            prepareFilledBackdrops (*backdrop);
        drawSpectraOverBackdrop();
    }
    else
    {
        juce::Image::BitmapData bitmap (layer, juce::Image::BitmapData::readWrite);
        drawSpectra<juce::PixelARGB> (bitmap);
    }

    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -layerPixels.getX(), (float) -layerPixels.getY()));
    clipToPanel (g);
    paintCurve (g);
    paintPivotMarker (g);
    paintLabels (g);
}

/** The backdrop under the well four times: bare, under the input's fill, under the output's, under
    both, each fill reaching down to the well's floor. Drawing the spectra then copies, pixel by pixel,
    from the one that the two fills' lines leave showing there: the gradient revealed column by column. */
void DisplayPanel::prepareFilledBackdrops (const juce::Image& backdrop)
{
    const auto bare = backdrop.getClippedImage (layerPixels).createCopy();
    const float originY = (float) layerPixels.getY();
    const auto withFill = [&] (const juce::Image& under, float opacity)
    {
        auto image = under.createCopy();
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        for (int x = 0; x < pixels.width; ++x)
        {
            const float left = (float) (layerPixels.getX() + x) / layerScale, right = left + 1.0f / layerScale;
            const float side = juce::jlimit (0.0f, 1.0f, (std::min (right, panelRight) - std::max (left, panelLeft)) * layerScale);
            const float floor = std::min (fillBottom, wellFloorAt (left + 0.5f / layerScale)) * layerScale - originY;
            const RowSpan span (0.0f, floor, opacity * side * 256.0f);
            for (int y = 0; y < pixels.height; ++y)
                if (const auto alpha = span.alphaAt (y); alpha > 0)
                    reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->blend (columnColours[(size_t) x], alpha);
        }
        return image;
    };
    const auto input = withFill (bare, inputFillOpacity);
    filledBackdrops = { bare, input, withFill (bare, outputFillOpacity), withFill (input, outputFillOpacity) };
}

void DisplayPanel::drawSpectraOverBackdrop()
{
    juce::Image::BitmapData to (layer, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData bare (filledBackdrops[0], juce::Image::BitmapData::readOnly),
        input (filledBackdrops[1], juce::Image::BitmapData::readOnly), output (filledBackdrops[2], juce::Image::BitmapData::readOnly),
        both (filledBackdrops[3], juce::Image::BitmapData::readOnly);

    // the first row each fill covers fully, per column
    const int width = to.width;
    const auto fullFrom = [&] (const std::vector<float>& tops, std::vector<int>& rows)
    {
        rows.assign ((size_t) width, std::numeric_limits<int>::max());
        if (tops.size() < 2)
            return;
        for (int x = 0; x < width; ++x)
        {
            const float centre = ((float) (layerPixels.getX() + x) + 0.5f) / layerScale;
            rows[(size_t) x] = (int) std::ceil (lineYAt (tops, centre) * layerScale - (float) layerPixels.getY());
        }
    };
    fullFrom (picture.inputTops, inputFullRows);
    fullFrom (picture.outputTops, outputFullRows);

    for (int y = 0; y < to.height; ++y)
    {
        auto* target = to.getLinePointer (y);
        const juce::uint8* sources[] = { bare.getLinePointer (y), input.getLinePointer (y), output.getLinePointer (y),
                                         both.getLinePointer (y) };
        const auto whichAt = [&] (int x)
        {
            return (y >= inputFullRows[(size_t) x] ? 1 : 0) + (y >= outputFullRows[(size_t) x] ? 2 : 0);
        };
        // runs of columns showing the same image are copied whole
        for (int x = 0; x < width;)
        {
            const int which = whichAt (x);
            int end = x + 1;
            while (end < width && whichAt (end) == which)
                ++end;
            std::memcpy (target + 3 * x, sources[which] + 3 * x, (size_t) (3 * (end - x)));
            x = end;
        }
    }

    // what is left: the row each fill's edge crosses, and the lines, blended in drawing order
    struct Drawn
    {
        const std::vector<float>& tops;
        float fillOpacity, thickness, lineOpacity;
    };
    const Drawn drawn[] = { { picture.inputTops, inputFillOpacity, 1.0f, 0.35f }, { picture.outputTops, outputFillOpacity, 2.0f, 1.0f } };
    for (int x = 0; x < width; ++x)
    {
        const float left = (float) (layerPixels.getX() + x) / layerScale, right = left + 1.0f / layerScale;
        const float side = 256.0f * juce::jlimit (0.0f, 1.0f, (std::min (right, panelRight) - std::max (left, panelLeft)) * layerScale);
        if (side <= 0.0f)
            continue;
        const auto colour = columnColours[(size_t) x];
        for (const auto& d : drawn)
        {
            if (d.tops.size() < 2)
                continue;
            const auto spans = spansOf (d.tops, x, d.thickness);
            const RowSpan edge (spans.fillTop, std::min (std::ceil (spans.fillTop), spans.fillBottom), d.fillOpacity * side);
            const RowSpan line (spans.lineTop, spans.lineBottom, d.lineOpacity * side);
            for (const auto* span : { &edge, &line })
                for (int y = std::max (0, span->topRow); y <= std::min (to.height - 1, std::max (span->bottomRow, span->end)); ++y)
                    if (const auto alpha = span->alphaAt (y); alpha > 0)
                        reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y))->blend (colour, alpha);
        }
    }
}

/** Where a spectrum covers one pixel column: its fill from the line down to the well's floor, and
    the span its line's stroke covers there (the line's rise across the column and its thickness
    measured upright), in the layer's pixel rows. */
DisplayPanel::ColumnSpans DisplayPanel::spansOf (const std::vector<float>& tops, int x, float thickness) const
{
    const float scale = layerScale, columnWidth = 1.0f / scale, originY = (float) layerPixels.getY();
    const float left = (float) (layerPixels.getX() + x) / scale, right = left + columnWidth, centre = left + 0.5f * columnWidth;
    const float floor = std::min (fillBottom, wellFloorAt (centre));

    float yLeft = lineYAt (tops, left), yRight = lineYAt (tops, right);
    float high = std::min (yLeft, yRight), low = std::max (yLeft, yRight);
    float steepest = std::abs (yRight - yLeft) / columnWidth;
    for (float vertex = std::ceil (left - panelLeft) + panelLeft; vertex < right; vertex += 1.0f)
    {
        const float y = lineYAt (tops, vertex);
        high = std::min (high, y);
        low = std::max (low, y);
        steepest = std::max ({ steepest, std::abs (y - yLeft) / std::max (vertex - left, 1.0e-3f),
                               std::abs (yRight - y) / std::max (right - vertex, 1.0e-3f) });
    }
    const float halfUpright = 0.5f * thickness * std::sqrt (1.0f + steepest * steepest);
    return { lineYAt (tops, centre) * scale - originY, floor * scale - originY, (high - halfUpright) * scale - originY,
             std::min (low + halfUpright, floor) * scale - originY };
}

DisplayPanel::RowSpan::RowSpan (float top, float bottom, float alpha256)
{
    if (bottom <= top)
        return;
    topRow = (int) std::floor (top);
    bottomRow = (int) std::ceil (bottom) - 1;
    const auto alphaOf = [alpha256] (float coverage) { return (juce::uint32) (alpha256 * coverage + 0.5f); };
    if (topRow == bottomRow)
    {
        topAlpha = alphaOf (bottom - top);
        first = end = topRow + 1;
        bottomRow = -1;
        return;
    }
    topAlpha = alphaOf ((float) (topRow + 1) - top);
    bottomAlpha = alphaOf (bottom - (float) bottomRow);
    fullAlpha = alphaOf (1.0f);
    first = topRow + 1;
    end = bottomRow;
}

/** Both spectra in one pass over the layer's rows (fill, line, fill, line, in that order at every
    pixel): each column of the horizontal gradient has one colour, revealed where the spans cover it. */
template <typename PixelType>
void DisplayPanel::drawSpectra (juce::Image::BitmapData& pixels)
{
    struct Drawn
    {
        const std::vector<float>& tops;
        float fillOpacity, thickness, lineOpacity;
    };
    const Drawn drawn[] = { { picture.inputTops, inputFillOpacity, 1.0f, 0.35f }, { picture.outputTops, outputFillOpacity, 2.0f, 1.0f } };

    const int width = pixels.width;
    columns.assign ((size_t) width, Column {});
    for (int x = 0; x < width; ++x)
    {
        const float left = (float) (layerPixels.getX() + x) / layerScale, right = left + 1.0f / layerScale;
        // the well's straight sides cut the first and last columns
        const float side = 256.0f * juce::jlimit (0.0f, 1.0f, (std::min (right, panelRight) - std::max (left, panelLeft)) * layerScale);
        auto& column = columns[(size_t) x];
        for (size_t k = 0; k < 2; ++k)
        {
            if (drawn[k].tops.size() < 2 || side <= 0.0f)
                continue;
            const auto s = spansOf (drawn[k].tops, x, drawn[k].thickness);
            column.spans[2 * k] = RowSpan (s.fillTop, s.fillBottom, drawn[k].fillOpacity * side);
            column.spans[2 * k + 1] = RowSpan (s.lineTop, s.lineBottom, drawn[k].lineOpacity * side);
            column.firstRow = std::min ({ column.firstRow, column.spans[2 * k].topRow, column.spans[2 * k + 1].topRow });
        }
        // where both fills cover a row fully, one blend of their combined opacity stands for two
        const auto& inputFill = column.spans[0];
        const auto& outputFill = column.spans[2];
        column.bothFirst = std::max (inputFill.first, outputFill.first);
        column.bothEnd = std::min (inputFill.end, outputFill.end);
        column.bothAlpha = inputFill.fullAlpha + outputFill.fullAlpha - ((inputFill.fullAlpha * outputFill.fullAlpha) >> 8);
    }

    firstRows.resize ((size_t) width);
    for (size_t x = 0; x < firstRows.size(); ++x)
        firstRows[x] = columns[x].firstRow; // scanned at every pixel: kept apart and small

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* line = pixels.getLinePointer (y);
        for (int x = 0; x < width; ++x)
        {
            if (y < firstRows[(size_t) x])
                continue;
            const auto& column = columns[(size_t) x];
            auto* pixel = reinterpret_cast<PixelType*> (line + x * pixels.pixelStride);
            const auto colour = columnColours[(size_t) x];
            if (y >= column.bothFirst && y < column.bothEnd && column.spans[1].alphaAt (y) == 0 && column.spans[3].alphaAt (y) == 0)
            {
                pixel->blend (colour, column.bothAlpha);
                continue;
            }
            for (const auto& span : column.spans)
                if (const auto alpha = span.alphaAt (y); alpha > 0)
                    pixel->blend (colour, alpha);
        }
    }
}

void DisplayPanel::paintCurve (juce::Graphics& g)
{
    curve.clear();
    for (int j = 0; j <= curvePoints; ++j)
    {
        const juce::Point<float> p (panelLeft + panelWidth * (float) j / (float) curvePoints, picture.curveYs[(size_t) j]);
        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setColour (juce::Colour (0xFFFFA500u));
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}

void DisplayPanel::paintPivotMarker (juce::Graphics& g) const
{
    const auto centre = picture.pivot;
    const auto dot = [&] (float diameter, juce::uint32 argb)
    {
        g.setColour (juce::Colour (argb));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    };
    dot (18.0f, 0x2400D4FF);
    dot (12.0f, 0x3800D4FF);
    dot (8.0f, 0xFF00D4FF);
}

void DisplayPanel::paintLabels (juce::Graphics& g)
{
    g.setFont (getRegularFont (11.0f));
    for (size_t k = 0; k < std::size (gridFrequencies); ++k)
    {
        const float x = xOfFrequency (gridFrequencies[k]);
        if (x > 26.0f && x < 684.0f)
            shadowedText (g, frequencyTexts[k], { juce::roundToInt (x) - 20, 291, 40, 12 }, juce::Colour (0x4C000000u),
                          labelColour, juce::Justification::centred, { 1, 1 });
    }

    g.setFont (getRegularFont (10.5f));
    const juce::Colour shadow (0x4D000000u);
    for (size_t k = 0; k < std::size (responseMarks); ++k)
    {
        const int level = levelLines[k], mark = responseMarks[k];
        const int t = juce::roundToInt (yOfSpectrumDb ((float) level) - 6.0f);
        shadowedText (g, juce::String (level), { 658, t, 25, 12 }, shadow, labelColour, juce::Justification::right, { 1, 1 });
        const auto text = (mark > 0 ? "+" : "") + juce::String (mark) + "dB";
        shadowedText (g, text, { 28, t, 40, 12 }, shadow, juce::Colour (mark == 0 ? 0xE600D4FFu : 0xB8DADADAu),
                      juce::Justification::left, { 1, 1 });
    }
}
} // namespace kv3

#include "editor/DisplayPanel.h"

#include "editor/DisplayGeometry.h"
#include "look/Fonts.h"

#include <algorithm>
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
    const juce::Point<int> labelShadowOffset { 1, 1 };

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
        if (! g.clipRegionIntersects (area.getUnion (area + shadowOffset)))
            return;
        g.setColour (shadow);
        g.drawText (text, area + shadowOffset, justification, true);
        g.setColour (colour);
        g.drawText (text, area, justification, true);
    }

    constexpr float fillBottom = panelBottom + 2.0f; // the fills close just under the well's floor
    constexpr float wellCorner = 12.0f;
    constexpr float inputFillOpacity = 0.18f, outputFillOpacity = 0.42f;
    constexpr float curveThickness = 2.4f;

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

    changed.clear();
    if (! layerDirty && next.sameDrawingAs (picture))
        return false;
    if (layerDirty)
        changed.add (area().getSmallestIntegerContainer());
    else
        markChanges (picture, next);
    undrawn.add (changed);
    std::swap (picture, next);
    return true;
}

namespace
{
    constexpr int stripWidth = 64;          // window columns: the width of the areas a change is marked in
    constexpr float changeMargin = 3.0f;    // window units: over a pixel at the smallest size, and soft edges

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

    /** Adds the rows where a polyline of a stroke's thickness, given at points step apart, may be drawn
        differently between two frames, within the points [from, to]; nothing if they are all the same. */
    void includeChange (Reach& reach, const float* before, const float* after, int from, int to, float step, float halfReach)
    {
        if (std::equal (before + from, before + to + 1, after + from))
            return;
        Reach moved;
        float steepest = 0.0f;
        for (int i = from; i <= to; ++i)
        {
            moved.include (before[i]);
            moved.include (after[i]);
            if (i > from)
                steepest = std::max ({ steepest, std::abs (before[i] - before[i - 1]) / step, std::abs (after[i] - after[i - 1]) / step });
        }
        // a steep stroke reaches further up and down than its thickness
        const float stroke = std::max (halfReach, 0.5f * halfReach * std::sqrt (1.0f + steepest * steepest));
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
        if (before.size() < 2)
            return;
        // a column's line depends on its neighbours' tops
        const int last = (int) before.size() - 1;
        includeChange (reach, before.data(), after.data(), std::max (0, first - 2), std::min (last, end + 2), 1.0f, thickness);
    }

    /** The rows the response curve may change in: its stroke's outline is one shape, whose joints
        and seams can touch any row between its highest and lowest points, so a change of the curve
        marks that band across the whole well. */
    void includeCurveChange (Reach& reach, const float* before, const float* after)
    {
        // a mitred joint reaches up to three thicknesses from its point
        includeChange (reach, before, after, 0, curvePoints, panelWidth / (float) curvePoints, 3.0f * curveThickness);
    }
} // namespace

/** Marks, strip by strip of columns, the rows where the two pictures can differ. */
void DisplayPanel::markChanges (const Picture& before, const Picture& after)
{
    const auto well = area().getSmallestIntegerContainer();
    Reach curveReach;
    includeCurveChange (curveReach, before.curveYs.data(), after.curveYs.data());
    for (int first = 0; first < spectrumColumns; first += stripWidth)
    {
        const int end = std::min (spectrumColumns, first + stripWidth);
        Reach reach = curveReach;
        includeSpectrumChange (reach, before.inputTops, after.inputTops, first, end, 1.0f);
        includeSpectrumChange (reach, before.outputTops, after.outputTops, first, end, 2.0f);
        if (reach.isEmpty())
            continue;
        const int top = (int) std::floor (reach.top - changeMargin), bottom = (int) std::ceil (reach.bottom + changeMargin);
        changed.add (juce::Rectangle<int> (well.getX() + first, top, end - first, bottom - top).getIntersection (well));
    }
    if (before.pivot != after.pivot)
        for (const auto centre : { before.pivot, after.pivot })
            changed.add (juce::Rectangle<float> (18.0f + 2.0f * changeMargin, 18.0f + 2.0f * changeMargin)
                             .withCentre (centre)
                             .getSmallestIntegerContainer()
                             .getIntersection (well));
}

//==============================================================================
void DisplayPanel::paintLive (juce::Graphics& g, const juce::Image* backdrop)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto* under = backdrop != nullptr && coversOpaquely (*backdrop, scale) ? backdrop : nullptr;
    if (needsWholeLayer (scale, under))
        renderWholeLayer (scale, under);
    else if (! undrawn.isEmpty())
    {
        // the undrawn area in the layer's pixels, rounded out to whole pixels
        juce::RectangleList<int> pixels;
        for (const auto r : undrawn)
            pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer().translated (-layerPixels.getX(), -layerPixels.getY()));
        pixels.clipTo (layer.getBounds());
        renderLayerArea (pixels);
    }
    undrawn.clear();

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

bool DisplayPanel::coversOpaquely (const juce::Image& backdrop, float pixelScale)
{
    return backdrop.getFormat() == juce::Image::RGB && backdrop.getBounds().contains ((area() * pixelScale).getSmallestIntegerContainer());
}

/** Whether the layer cannot be mended where the picture changed: never drawn, or drawn at another
    scale, over another backdrop or without one (a transparent layer is always drawn whole). */
bool DisplayPanel::needsWholeLayer (float scale, const juce::Image* backdrop) const
{
    if (layerDirty || scale != layerScale || ! layer.isValid() || (backdrop != nullptr) != layer.isRGB())
        return true;
    return backdrop == nullptr ? ! undrawn.isEmpty() : ! (preparedBackdrop == *backdrop);
}

void DisplayPanel::renderWholeLayer (float scale, const juce::Image* backdrop)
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
    }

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
        if (! (preparedBackdrop == *backdrop) || filledBackdrops.empty() || filledBackdrops[0].getBounds() != layer.getBounds())
        {
            prepareFilledBackdrops (*backdrop);
            preparedBackdrop = *backdrop;
        }
        if (labelsImage.getBounds() != layer.getBounds() || labelsScale != layerScale)
        {
            prepareLabels();
            labelsScale = layerScale;
        }
        renderLayerArea (layer.getBounds());
        return;
    }

    preparedBackdrop = {};
    layer.clear (layer.getBounds());
    {
        juce::Image::BitmapData bitmap (layer, juce::Image::BitmapData::readWrite);
        drawSpectra<juce::PixelARGB> (bitmap);
    }
    juce::Graphics g (layer);
    toWindowUnits (g);
    paintCurve (g);
    paintPivotMarker (g);
    paintLabels (g);
}

/** Draws the picture again over the filled backdrops within some pixels of the layer. */
void DisplayPanel::renderLayerArea (const juce::RectangleList<int>& pixels)
{
    computeFullRows();
    for (const auto r : pixels)
        drawSpectraOverBackdrop (r);
    if (curveImageYs != picture.curveYs || curveImagePivot != picture.pivot || curveImage.getBounds() != layer.getBounds()
        || curveImageScale != layerScale)
        drawCurveImage();
    for (const auto r : pixels)
    {
        blendCurve (r);
        blendLabels (r);
    }
}

/** Transforms a context drawing into a layer-sized image to the layer's window units, clipped to the well. */
void DisplayPanel::toWindowUnits (juce::Graphics& g) const
{
    g.addTransform (juce::AffineTransform::scale (layerScale).translated ((float) -layerPixels.getX(), (float) -layerPixels.getY()));
    clipToPanel (g);
}

/** The curve and the pivot marker drawn whole over nothing, and the rows each column of it covers:
    blended into the layer where it is mended, they look the same whatever the mended area's edges. */
void DisplayPanel::drawCurveImage()
{
    if (curveImage.getBounds() != layer.getBounds())
        curveImage = juce::Image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    else
        curveImage.clear (curveImage.getBounds());
    {
        juce::Graphics g (curveImage);
        toWindowUnits (g);
        paintCurve (g);
        paintPivotMarker (g);
    }
    curveImageYs = picture.curveYs;
    curveImagePivot = picture.pivot;
    curveImageScale = layerScale;

    curveRows.assign ((size_t) curveImage.getWidth(), { std::numeric_limits<int>::max(), 0 });
    const juce::Image::BitmapData pixels (curveImage, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            if (line[x].getAlpha() != 0)
            {
                auto& rows = curveRows[(size_t) x];
                rows.first = std::min (rows.first, y);
                rows.second = y + 1;
            }
    }
}

void DisplayPanel::blendCurve (juce::Rectangle<int> pixels)
{
    juce::Image::BitmapData to (layer, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (curveImage, juce::Image::BitmapData::readOnly);
    for (int x = pixels.getX(); x < pixels.getRight(); ++x)
    {
        const auto rows = curveRows[(size_t) x];
        for (int y = std::max (rows.first, pixels.getY()); y < std::min (rows.second, pixels.getBottom()); ++y)
            reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y))
                ->blend (*reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, y)));
    }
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

/** The first row each fill covers fully, per pixel column of the layer. */
void DisplayPanel::computeFullRows()
{
    const int width = layer.getWidth();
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
}

void DisplayPanel::drawSpectraOverBackdrop (juce::Rectangle<int> pixels)
{
    juce::Image::BitmapData to (layer, juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData bare (filledBackdrops[0], juce::Image::BitmapData::readOnly),
        input (filledBackdrops[1], juce::Image::BitmapData::readOnly), output (filledBackdrops[2], juce::Image::BitmapData::readOnly),
        both (filledBackdrops[3], juce::Image::BitmapData::readOnly);

    // down each column: the bare backdrop above both fills' full rows, the one fill's copy between
    // them and the copy under both fills below
    const auto copyRows = [&to] (const juce::Image::BitmapData& from, int x, int firstRow, int endRow)
    {
        for (int y = firstRow; y < endRow; ++y)
            *reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y)) = *reinterpret_cast<const juce::PixelRGB*> (from.getPixelPointer (x, y));
    };
    for (int x = pixels.getX(); x < pixels.getRight(); ++x)
    {
        const int inputRow = juce::jlimit (pixels.getY(), pixels.getBottom(), inputFullRows[(size_t) x]);
        const int outputRow = juce::jlimit (pixels.getY(), pixels.getBottom(), outputFullRows[(size_t) x]);
        const int upper = std::min (inputRow, outputRow), lower = std::max (inputRow, outputRow);
        copyRows (bare, x, pixels.getY(), upper);
        copyRows (inputRow < outputRow ? input : output, x, upper, lower);
        copyRows (both, x, lower, pixels.getBottom());
    }

    // what is left: the row each fill's edge crosses, and the lines, blended in drawing order
    struct Drawn
    {
        const std::vector<float>& tops;
        float fillOpacity, thickness, lineOpacity;
    };
    const Drawn drawn[] = { { picture.inputTops, inputFillOpacity, 1.0f, 0.35f }, { picture.outputTops, outputFillOpacity, 2.0f, 1.0f } };
    for (int x = pixels.getX(); x < pixels.getRight(); ++x)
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
                for (int y = std::max (pixels.getY(), span->topRow); y <= std::min (pixels.getBottom() - 1, std::max (span->bottomRow, span->end)); ++y)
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
    g.strokePath (curve, juce::PathStrokeType (curveThickness));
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

/** The scale's labels, in window units: the frequencies under the grid, the spectrum levels on the
    right and the response marks on the left. */
const std::vector<DisplayPanel::Label>& DisplayPanel::labels()
{
    static const std::vector<Label> all = []
    {
        std::vector<Label> list;
        for (size_t k = 0; k < std::size (gridFrequencies); ++k)
        {
            const float x = xOfFrequency (gridFrequencies[k]);
            if (x > 26.0f && x < 684.0f)
                list.push_back ({ frequencyTexts[k], { juce::roundToInt (x) - 20, 291, 40, 12 }, 11.0f, juce::Colour (0x4C000000u),
                                  labelColour, juce::Justification::centred });
        }
        const juce::Colour shadow (0x4D000000u);
        for (size_t k = 0; k < std::size (responseMarks); ++k)
        {
            const int level = levelLines[k], mark = responseMarks[k];
            const int t = juce::roundToInt (yOfSpectrumDb ((float) level) - 6.0f);
            list.push_back ({ juce::String (level), { 658, t, 25, 12 }, 10.5f, shadow, labelColour, juce::Justification::right });
            list.push_back ({ (mark > 0 ? "+" : "") + juce::String (mark) + "dB", { 28, t, 40, 12 }, 10.5f, shadow,
                              juce::Colour (mark == 0 ? 0xE600D4FFu : 0xB8DADADAu), juce::Justification::left });
        }
        return list;
    }();
    return all;
}

void DisplayPanel::paintLabels (juce::Graphics& g)
{
    for (const auto& label : labels())
    {
        g.setFont (getRegularFont (label.fontHeight));
        shadowedText (g, label.text, label.area, label.shadow, label.colour, label.justification, labelShadowOffset);
    }
}

/** The labels drawn once over nothing, at the layer's pixel size, and where each lies in the layer. */
void DisplayPanel::prepareLabels()
{
    labelsImage = juce::Image (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    juce::Graphics g (labelsImage);
    toWindowUnits (g);
    paintLabels (g);

    labelPixels.clear();
    for (const auto& label : labels())
    {
        const auto drawn = label.area.getUnion (label.area + labelShadowOffset).toFloat() * layerScale;
        labelPixels.push_back (drawn.getSmallestIntegerContainer().expanded (1).translated (-layerPixels.getX(), -layerPixels.getY())
                                   .getIntersection (labelsImage.getBounds()));
    }
}

/** Blends the prepared labels over the layer within some of its pixels. */
void DisplayPanel::blendLabels (juce::Rectangle<int> pixels)
{
    juce::Image::BitmapData to (layer, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (labelsImage, juce::Image::BitmapData::readOnly);
    for (const auto& area : labelPixels)
    {
        const auto both = area.getIntersection (pixels);
        for (int y = both.getY(); y < both.getBottom(); ++y)
            for (int x = both.getX(); x < both.getRight(); ++x)
                reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y))
                    ->blend (*reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, y)));
    }
}
} // namespace kv3

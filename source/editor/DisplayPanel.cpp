#include "editor/DisplayPanel.h"

#include "editor/DisplayGeometry.h"
#include "look/Fonts.h"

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

    /** Blends one colour into a vertical run of premultiplied pixels, the run's ends covered by the
        fractions of a pixel the span reaches into them. */
    void blendSpan (juce::Image::BitmapData& pixels, int x, float top, float bottom, juce::PixelARGB colour, float opacity)
    {
        top = std::max (top, 0.0f);
        bottom = std::min (bottom, (float) pixels.height);
        if (bottom <= top || x < 0 || x >= pixels.width)
            return;
        const int firstRow = (int) top, lastRow = (int) std::ceil (bottom) - 1;
        const auto blend = [&] (int y, float coverage)
        {
            const auto a = (juce::uint32) juce::roundToInt (opacity * coverage * 256.0f);
            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            auto c = colour;
            c.multiplyAlpha ((int) std::min (a, 255u));
            p->blend (c);
        };
        if (firstRow == lastRow)
            return blend (firstRow, bottom - top);
        blend (firstRow, (float) (firstRow + 1) - top);
        auto full = colour;
        full.multiplyAlpha (juce::roundToInt (opacity * 255.0f));
        for (int y = firstRow + 1; y < lastRow; ++y)
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->blend (full);
        blend (lastRow, bottom - (float) lastRow);
    }

    /** Drops the vertices of a polyline that lie within a tolerance of the chord that skips them. */
    void addSimplified (juce::Path& path, const std::vector<float>& ys, float tolerance)
    {
        const auto n = (int) ys.size();
        const auto point = [&] (int i) { return juce::Point<float> (panelLeft + (float) i, ys[(size_t) i]); };
        path.startNewSubPath (point (0));
        int kept = 0;
        for (int i = 1; i < n - 1; ++i)
        {
            // can the chord from the kept vertex to i + 1 stand in for every vertex after the kept one?
            const auto a = point (kept), b = point (i + 1);
            const juce::Line<float> chord (a, b);
            bool fits = i + 1 - kept <= 48;
            juce::Point<float> nearest;
            for (int k = kept + 1; k <= i && fits; ++k)
                fits = chord.getDistanceFromPoint (point (k), nearest) <= tolerance;
            if (! fits)
            {
                path.lineTo (point (i));
                kept = i;
            }
        }
        path.lineTo (point (n - 1));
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
    computeTops (next.inputTops, sampleRate, input);
    computeTops (next.outputTops, sampleRate, output);
    for (int j = 0; j <= curvePoints; ++j)
        next.curveYs[(size_t) j] = yOfResponseDb (response.responseDbAt (frequencyAt ((float) j / (float) curvePoints)));
    next.pivot = { xOfFrequency (response.pivotHz()), yOfResponseDb (response.pivotDb()) };

    if (! layerDirty && next.sameDrawingAs (picture))
        return false;
    std::swap (picture, next);
    layerDirty = true;
    return true;
}

//==============================================================================
void DisplayPanel::paintLive (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (layerDirty || scale != layerScale || ! layer.isValid())
        renderLayer (scale);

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

void DisplayPanel::renderLayer (float scale)
{
    layerScale = scale;
    layerDirty = false;
    const auto pixels = (area() * scale).getSmallestIntegerContainer();
    if (! layer.isValid() || pixels != layerPixels)
    {
        layer = juce::Image (juce::Image::ARGB, std::max (1, pixels.getWidth()), std::max (1, pixels.getHeight()), true);
        layerPixels = pixels;
        columnColours.clear();
    }
    else
    {
        layer.clear (layer.getBounds());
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

    juce::Graphics g (layer);
    g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -layerPixels.getX(), (float) -layerPixels.getY()));
    clipToPanel (g);
    fillUnder (picture.inputTops, 0.18f);
    strokeLine (g, picture.inputTops, 1.0f, 0.35f);
    fillUnder (picture.outputTops, 0.42f);
    strokeLine (g, picture.outputTops, 2.0f, 1.0f);
    paintCurve (g);
    paintPivotMarker (g);
    paintLabels (g);
}

/** The fill under a spectrum line, one pixel column at a time: each column of the horizontal
    gradient has one colour, revealed from the line down to the well's floor. */
void DisplayPanel::fillUnder (const std::vector<float>& tops, float opacity)
{
    if (tops.empty())
        return;
    juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readWrite);
    const float scale = layerScale;
    for (int x = 0; x < layerPixels.getWidth(); ++x)
    {
        const float windowX = ((float) (layerPixels.getX() + x) + 0.5f) / scale;
        const float column = juce::jlimit (0.0f, (float) spectrumColumns, windowX - panelLeft);
        const auto b = std::min ((size_t) column, tops.size() - 2);
        const float t = column - (float) b;
        const float top = tops[b] + t * (tops[b + 1] - tops[b]);
        const float bottom = std::min (fillBottom, wellFloorAt (windowX));
        const float left = (float) (layerPixels.getX() + x) / scale, right = left + 1.0f / scale;
        // the well's straight sides cut the first and last columns
        const float sideCoverage = juce::jlimit (0.0f, 1.0f, (std::min (right, panelRight) - std::max (left, panelLeft)) * scale);
        blendSpan (pixels, x, top * scale - (float) layerPixels.getY(), bottom * scale - (float) layerPixels.getY(),
                   columnColours[(size_t) x], opacity * sideCoverage);
    }
}

void DisplayPanel::strokeLine (juce::Graphics& g, const std::vector<float>& tops, float thickness, float opacity)
{
    if (tops.size() < 2)
        return;
    line.clear();
    line.preallocateSpace (3 * (int) tops.size());
    addSimplified (line, tops, 0.05f / layerScale);
    g.setFillType (spectrumFill);
    g.setOpacity (opacity);
    g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));
    g.setOpacity (1.0f);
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

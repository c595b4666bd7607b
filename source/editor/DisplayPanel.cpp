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

void DisplayPanel::clipToPanel (juce::Graphics& g)
{
    juce::Path well;
    well.addRoundedRectangle (panelLeft, panelTop, panelWidth, panelHeight, 12.0f);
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

void DisplayPanel::paintLive (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curveModel)
{
    {
        juce::Graphics::ScopedSaveState saved (g);
        clipToPanel (g);
        paintSpectra (g, sampleRate, input, output);
        paintCurve (g, curveModel);
        paintPivotMarker (g, curveModel);
        paintLabels (g);
    }
    g.setOpacity (1.0f);
}

void DisplayPanel::paint (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curveModel)
{
    paintBackdrop (g);
    paintLive (g, sampleRate, input, output, curveModel);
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

void DisplayPanel::buildSpectrumLine (juce::Path& line, double sampleRate, SpectrumView spectrum)
{
    line.clear();
    if (spectrum.bins == nullptr || spectrum.size <= 0)
        return;
    updateColumnBins (sampleRate);
    line.preallocateSpace (3 * (spectrumColumns + 1));
    for (int b = 0; b <= spectrumColumns; ++b)
    {
        const float y = yOfSpectrumDb (magnitudeDb (spectrum.bins, spectrum.size, columnBins[(size_t) b]));
        if (b == 0)
            line.startNewSubPath (panelLeft, y);
        else
            line.lineTo (panelLeft + (float) b, y);
    }
}

void DisplayPanel::closeUnder (const juce::Path& line, juce::Path& fill)
{
    fill = line;
    if (fill.isEmpty())
        return;
    fill.lineTo (panelRight, panelBottom + 2.0f);
    fill.lineTo (panelLeft, panelBottom + 2.0f);
    fill.closeSubPath();
}

void DisplayPanel::paintSpectra (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output)
{
    buildSpectrumLine (inputLine, sampleRate, input);
    buildSpectrumLine (outputLine, sampleRate, output);
    closeUnder (inputLine, inputFill);
    closeUnder (outputLine, outputFill);

    const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    const juce::PathStrokeType thick (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    const auto draw = [&] (const juce::Path& path, float opacity, const juce::PathStrokeType* stroke)
    {
        if (path.isEmpty())
            return;
        g.setFillType (spectrumFill);
        g.setOpacity (opacity);
        if (stroke != nullptr)
            g.strokePath (path, *stroke);
        else
            g.fillPath (path);
    };
    draw (inputFill, 0.18f, nullptr);
    draw (inputLine, 0.35f, &thin);
    draw (outputFill, 0.42f, nullptr);
    draw (outputLine, 1.0f, &thick);
    g.setOpacity (1.0f);
}

void DisplayPanel::paintCurve (juce::Graphics& g, const ResponseCurve& response)
{
    curve.clear();
    for (int j = 0; j <= curvePoints; ++j)
    {
        const float fraction = (float) j / (float) curvePoints;
        const juce::Point<float> p (panelLeft + panelWidth * fraction, yOfResponseDb (response.responseDbAt (frequencyAt (fraction))));
        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setColour (juce::Colour (0xFFFFA500u));
    g.strokePath (curve, juce::PathStrokeType (2.4f));
}

void DisplayPanel::paintPivotMarker (juce::Graphics& g, const ResponseCurve& response)
{
    const juce::Point<float> centre (xOfFrequency (response.pivotHz()), yOfResponseDb (response.pivotDb()));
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

/*
 * Paints a fixed-size PNG report from a PlotData. It has a header, a level-over-time panel, a heat
 * map of the cut per ducking band, a long-term spectrum and a caption panel of settings and notes.
 * Every position comes from plotlayout. Each panel draws its frame, legend, field, grids and axis
 * labels first, then clips to its plotting area before drawing data so curves cannot spill onto
 * labels. drawPlot paints the panels in a fixed order onto one ARGB image, and plotPng encodes
 * that image.
 */
#include "Plot.h"

#include "PlotLayout.h"
#include "look/Fonts.h"

#include <cmath>

namespace kv3render
{
namespace
{
    namespace layout = plotlayout;
    using Area = juce::Rectangle<int>;

    // the plug-in's palette
    namespace colours
    {
        const juce::Colour accent { 0xFF00D4FF }, lightCyan { 0xFF8FE9FF }, deepTeal { 0xFF0E4F5E };
        const juce::Colour panel { 0xFF191A1E }, border { 0xFF3A3D43 }, field { 0xFF101216 };
        const juce::Colour text { 0xFFC9CCD1 }, secondary { 0xFFA5A3A8 }, dim { 0xFF70747A };
        const juce::Colour window { 0xFF131417 }, grid { 0xFF2A2C31 };
        // noEnergy fills heat-map cells whose cut is NaN, where the reference had too little
        // energy to measure.
        const juce::Colour kick { 0xFFFF9D00 }, reduction { 0xFFFFD24A }, noEnergy { 0xFF24262B };
    } // namespace colours

    // One legend entry. dashed draws the swatch as a dashed line, used for the beat and band
    // markers.
    struct LegendItem
    {
        juce::String name;
        juce::Colour colour;
        bool dashed = false;
    };

    //==============================================================================
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j,
                   juce::Colour colour, const juce::Font& font)
    {
        // Leaves the colour and font set on g, so later fills set their own colour first. The
        // final false draws overlong text without an ellipsis.
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, j, false);
    }

    void drawPanelFrame (juce::Graphics& g, Area panel, const juce::String& title)
    {
        g.setColour (colours::panel);
        g.fillRoundedRectangle (panel.toFloat(), 10.0f);
        g.setColour (colours::border);
        // Reduced by half a pixel so the 1 px border lies on pixel centres inside the filled
        // shape.
        g.drawRoundedRectangle (panel.toFloat().reduced (0.5f), 10.0f, 1.0f);
        // The title sits in the panel's top titleRow, inset 16 px from the left.
        drawText (g, title, panel.withHeight (layout::titleRow).withTrimmedLeft (16).toFloat(), juce::Justification::centredLeft,
                  colours::text, getBoldFont (15.0f));
    }

    void fillField (juce::Graphics& g, Area area)
    {
        g.setColour (colours::field);
        g.fillRect (area);
    }

    float legendWidth (const LegendItem& item)
    {
        // 22 px swatch plus an 8 px gap, the text, then 18 px before the next item. This must
        // match the offsets in drawLegendItem.
        return 30.0f + getRegularFont (13.0f).getStringWidthFloat (item.name) + 18.0f;
    }

    void drawLegendItem (juce::Graphics& g, const LegendItem& item, float x, float centreY)
    {
        g.setColour (item.colour);
        const juce::Line<float> swatch (x, centreY, x + 22.0f, centreY);
        if (item.dashed)
        {
            const float dashes[] = { 4.0f, 3.0f };
            g.drawDashedLine (swatch, dashes, 2, 1.5f);
        }
        else
            g.drawLine (swatch, 2.5f);
        drawText (g, item.name, { x + 30.0f, centreY - 9.0f, legendWidth (item), 18.0f }, juce::Justification::centredLeft,
                  colours::secondary, getRegularFont (13.0f));
    }

    /** The legend, right-aligned in the panel's title row. */
    void drawLegend (juce::Graphics& g, Area panel, const std::vector<LegendItem>& items)
    {
        // A first pass subtracts every item's width from the right edge, so the second pass can
        // draw left to right and end exactly at rightInset.
        float x = (float) panel.getRight() - (float) layout::rightInset;
        for (const auto& item : items)
            x -= legendWidth (item);
        const float centreY = (float) panel.getY() + layout::titleRow / 2.0f;
        for (const auto& item : items)
        {
            drawLegendItem (g, item, x, centreY);
            x += legendWidth (item);
        }
    }

    /** A message in a chip of its own at the centre of the area, over anything drawn there. */
    void drawNoData (juce::Graphics& g, Area area, const juce::String& text)
    {
        const auto font = getRegularFont (14.0f);
        // The chip is the text width plus 32 px of padding, 30 px tall, centred in the area.
        const auto chip = area.toFloat().withSizeKeepingCentre (font.getStringWidthFloat (text) + 32.0f, 30.0f);
        g.setColour (colours::field);
        g.fillRoundedRectangle (chip, 6.0f);
        g.setColour (colours::border);
        g.drawRoundedRectangle (chip, 6.0f, 1.0f);
        drawText (g, text, chip, juce::Justification::centred, colours::secondary, font);
    }

    //==============================================================================
    double timeStep (double seconds)
    {
        // Picks the smallest step giving at most 16 intervals. A 10 s render rejects 0.5 (20
        // intervals) and takes 1 s. Anything over 9600 s uses 1800.
        for (double step : { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
            if (seconds / step <= 16.0)
                return step;
        return 1800.0;
    }

    juce::String timeLabel (double t, double step)
    {
        // Decimals follow the step: 0.05 gives two, 0.2 gives one, 1 gives none.
        return juce::String (t, step < 0.1 ? 2 : step < 1.0 ? 1 : 0);
    }

    void drawTimeGrid (juce::Graphics& g, Area area, double seconds)
    {
        g.setColour (colours::grid);
        const double step = timeStep (seconds);
        // Starts at one step and stops just short of the end, so no line doubles the field's
        // edges. The 1% slack absorbs accumulated rounding in t.
        for (double t = step; t < seconds - step * 0.01; t += step)
            g.fillRect (juce::roundToInt (layout::xOfTime (area, t, seconds)), area.getY(), 1, area.getHeight());
    }

    void drawTimeLabels (juce::Graphics& g, Area area, double seconds)
    {
        const double step = timeStep (seconds);
        const auto font = getRegularFont (12.0f);
        // Unlike the grid, labels include 0 and the end. The 1% slack keeps the last label despite
        // rounding in t.
        for (double t = 0.0; t <= seconds + step * 0.01; t += step)
        {
            const float x = layout::xOfTime (area, t, seconds);
            const auto justification = t == 0.0 ? juce::Justification::centredLeft : juce::Justification::centred;
            // The 0 label starts at the left edge instead of centring, so it is not cut off.
            const float left = t == 0.0 ? x : x - 30.0f;
            if (left + 60.0f > (float) area.getRight() + 16.0f)
                continue; // no half-visible label at the right edge
            drawText (g, timeLabel (t, step), { left, (float) area.getBottom() + 4.0f, 60.0f, 16.0f }, justification,
                      colours::secondary, font);
        }
        // The axis caption sits in the label column to the left of the field, right-aligned
        // against it.
        drawText (g, "time (s)", { (float) area.getX() - (float) layout::labelColumn, (float) area.getBottom() + 4.0f,
                                   (float) layout::labelColumn - 8.0f, 16.0f },
                  juce::Justification::centredRight, colours::dim, font);
    }

    void drawBeats (juce::Graphics& g, Area area, const PlotData& data, float alpha)
    {
        g.setColour (colours::kick.withAlpha (alpha));
        const float dashes[] = { 3.0f, 4.0f };
        for (double beat : data.beatSeconds)
        {
            // Rounding plus 0.5 centres the 1 px line on a pixel column so it stays sharp.
            const float x = std::round (layout::xOfTime (area, beat, data.seconds)) + 0.5f;
            g.drawDashedLine ({ x, (float) area.getY(), x, (float) area.getBottom() }, dashes, 2, 1.0f);
        }
    }

    void drawLevelGrid (juce::Graphics& g, Area area, float topDb, float bottomDb, float stepDb, const juce::String& unit)
    {
        const auto font = getRegularFont (12.0f);
        // Runs from top to bottom. The 0.01 dB slack keeps the bottom line despite float
        // accumulation. Each line gets a rounded whole-dB label in the label column.
        for (float db = topDb; db >= bottomDb - 0.01f; db -= stepDb)
        {
            const float y = layout::yOfLevel (area, db, topDb, bottomDb);
            g.setColour (colours::grid);
            g.fillRect ((float) area.getX(), std::round (y), (float) area.getWidth(), 1.0f);
            drawText (g, juce::String (juce::roundToInt (db)) + unit, { (float) area.getX() - (float) layout::labelColumn, y - 8.0f,
                                                                        (float) layout::labelColumn - 8.0f, 16.0f },
                      juce::Justification::centredRight, colours::secondary, font);
        }
    }

    //==============================================================================
    juce::Path envelopePath (Area area, const std::vector<float>& db, double hopSeconds, double seconds)
    {
        juce::Path path;
        // Point i is placed at time i·hopSeconds. An empty series gives an empty path, so an
        // absent kick simply draws nothing.
        for (size_t i = 0; i < db.size(); ++i)
        {
            const juce::Point<float> p (layout::xOfTime (area, (double) i * hopSeconds, seconds),
                                        layout::yOfLevel (area, db[i], layout::levelTopDb, layout::levelBottomDb));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        return path;
    }

    void strokeEnvelope (juce::Graphics& g, Area area, const PlotData& data, const std::vector<float>& db, juce::Colour colour,
                         float thickness)
    {
        g.setColour (colour);
        g.strokePath (envelopePath (area, db, data.envelopeHopSeconds, data.seconds),
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawLevelPanel (juce::Graphics& g, const PlotData& data)
    {
        const auto panel = layout::levelPanel();
        const auto area = layout::levelArea();
        drawPanelFrame (g, panel, "Level over time (RMS, 40 ms)");
        std::vector<LegendItem> legend { { "bass dry", colours::secondary }, { "bass processed", colours::accent } };
        if (! data.kickDb.empty())
            legend = { { "kick", colours::kick }, legend[0], legend[1], { "beat", colours::kick.withAlpha (0.6f), true } };
        drawLegend (g, panel, legend);
        fillField (g, area);
        drawTimeGrid (g, area, data.seconds);
        drawLevelGrid (g, area, layout::levelTopDb, layout::levelBottomDb, 12.0f, " dB");
        drawTimeLabels (g, area, data.seconds);
        // Fewer than two points cannot form a line. The frame, grids and labels are already drawn,
        // so only the message replaces the curves.
        if (data.bassDb.size() < 2)
            return drawNoData (g, area, "too short to draw");

        // Restores the clip when the function returns, so the clip never outlives this panel.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area);
        // Drawn back to front: beats, kick, dry bass, then the processed bass on top.
        drawBeats (g, area, data, 0.45f);
        strokeEnvelope (g, area, data, data.kickDb, colours::kick.withAlpha (0.85f), 1.2f);
        strokeEnvelope (g, area, data, data.dryBassDb, colours::secondary.withAlpha (0.9f), 1.4f);
        strokeEnvelope (g, area, data, data.bassDb, colours::accent, 2.2f);
    }

    //==============================================================================
    juce::Colour heatColour (float cutDb)
    {
        // v is the cut as a fraction of fullCutDb, clamped to 0..1, so negative cuts take the
        // field colour. Three ramps follow: 0 to 0.25 runs field to deepTeal, 0.25 to 0.6 deepTeal
        // to accent, 0.6 to 1 accent to reduction. At v = 0.4 the colour is 43% of the way from
        // deepTeal to accent.
        const float v = juce::jlimit (0.0f, 1.0f, cutDb / layout::fullCutDb);
        if (v < 0.25f)
            return colours::field.interpolatedWith (colours::deepTeal, v / 0.25f);
        if (v < 0.6f)
            return colours::deepTeal.interpolatedWith (colours::accent, (v - 0.25f) / 0.35f);
        return colours::accent.interpolatedWith (colours::reduction, (v - 0.6f) / 0.4f);
    }

    void drawHeatRow (juce::Graphics& g, juce::Rectangle<float> row, const std::vector<float>& cuts, const PlotData& data)
    {
        const auto area = layout::cutArea();
        const double hop = data.cuts.hopSeconds, half = data.cuts.windowSeconds / 2.0;
        for (size_t w = 0; w < cuts.size(); ++w)
        {
            // Window w is drawn at its centre, w·hop plus half a window, as a cell one hop wide,
            // so neighbouring cells tile. With a 0.0125 s hop and 0.05 s window, w = 0 spans
            // 0.01875 to 0.03125 s. The extra 0.5 px on the right hides antialiasing seams.
            const double centre = (double) w * hop + half;
            const float left = layout::xOfTime (area, centre - hop / 2.0, data.seconds);
            const float right = layout::xOfTime (area, centre + hop / 2.0, data.seconds);
            g.setColour (std::isnan (cuts[w]) ? colours::noEnergy : heatColour (cuts[w]));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, row.getY(), right + 0.5f, row.getBottom()));
        }
    }

    void drawBandLabels (juce::Graphics& g)
    {
        // Each row is labelled with its centre rounded to whole hertz, e.g. 68 Hz, in the label
        // column left of the cut area.
        const auto centres = bandCentres();
        for (int m = 0; m < numBands; ++m)
        {
            const auto row = layout::cutRow (m, numBands);
            drawText (g, juce::String (juce::roundToInt (centres[(size_t) m])) + " Hz",
                      row.withX ((float) layout::cutArea().getX() - (float) layout::labelColumn).withWidth ((float) layout::labelColumn - 8.0f),
                      juce::Justification::centredRight, colours::secondary, getRegularFont (12.0f));
        }
    }

    void drawHeatLegend (juce::Graphics& g)
    {
        const auto panel = layout::cutPanel();
        const float centreY = (float) panel.getY() + layout::titleRow / 2.0f;
        const float right = (float) panel.getRight() - (float) layout::rightInset;
        // The bar ends 80 px left of the inset edge to leave room for the right-hand label. From
        // right to left, the title row holds that label, the bar, the '0 dB' label, and the
        // no-energy swatch with its text.
        const juce::Rectangle<float> bar (right - 250.0f, centreY - 5.0f, 170.0f, 10.0f);
        for (int i = 0; i < (int) bar.getWidth(); ++i)
        {
            // Each 1 px column takes the colour for i/(width - 1) of fullCutDb, so the first
            // column shows no cut and the last the full cut.
            g.setColour (heatColour (layout::fullCutDb * (float) i / (bar.getWidth() - 1.0f)));
            g.fillRect (bar.getX() + (float) i, bar.getY(), 1.0f, bar.getHeight());
        }
        const auto font = getRegularFont (12.0f);
        drawText (g, "0 dB", bar.withX (bar.getX() - 46.0f).withWidth (40.0f).expanded (0.0f, 4.0f), juce::Justification::centredRight,
                  colours::secondary, font);
        drawText (g, "24+ dB cut", bar.withX (bar.getRight() + 6.0f).withWidth (72.0f).expanded (0.0f, 4.0f),
                  juce::Justification::centredLeft, colours::secondary, font);
        g.setColour (colours::noEnergy);
        g.fillRect (bar.withX (bar.getX() - 200.0f).withWidth (14.0f));
        drawText (g, "no bass there", bar.withX (bar.getX() - 180.0f).withWidth (110.0f).expanded (0.0f, 4.0f),
                  juce::Justification::centredLeft, colours::secondary, font);
    }

    void drawCutPanel (juce::Graphics& g, const PlotData& data)
    {
        const auto panel = layout::cutPanel();
        const auto area = layout::cutArea();
        drawPanelFrame (g, panel, "Cut per ducking band (against the same render with ducking off)");
        drawHeatLegend (g);
        fillField (g, area);
        drawBandLabels (g);
        drawTimeLabels (g, area, data.seconds);
        // Checking band 0 is enough: every band is measured over the same reference with the same
        // window and hop, so all bands have the same window count.
        if (data.cuts.cutDb[0].empty())
            return drawNoData (g, area, "too short to measure");

        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area);
        // Heat rows go first, then the time grid and beats over them.
        for (int m = 0; m < numBands; ++m)
            drawHeatRow (g, layout::cutRow (m, numBands), data.cuts.cutDb[(size_t) m], data);
        drawTimeGrid (g, area, data.seconds);
        drawBeats (g, area, data, 0.35f);
        // Panel-coloured 1 px lines are drawn last between rows, so they separate bands above
        // everything else.
        g.setColour (colours::panel);
        for (int m = 1; m < numBands; ++m)
            g.fillRect (layout::cutRow (m, numBands).withHeight (1.0f));
    }

    //==============================================================================
    const LogSpectrum& spectrumAxis (const PlotData& data) { return data.drySpectrum; }

    juce::String frequencyLabel (double hz)
    {
        // Frequencies of 1000 Hz and above are shown in kilohertz without decimals: 2000 gives
        // '2k', 10000 gives '10k'.
        return hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + "k" : juce::String (juce::roundToInt (hz));
    }

    // a frequency label sits centred under its grid line, or against the edge of the plot near one
    constexpr float frequencyLabelWidth = 40.0f;

    juce::Rectangle<float> labelBoxAt (Area area, float x)
    {
        // Keeps the label box inside the field horizontally. A line at the left edge gets a box
        // starting at that edge instead of half outside it.
        const float left = juce::jlimit ((float) area.getX(), (float) area.getRight() - frequencyLabelWidth, x - frequencyLabelWidth / 2.0f);
        return { left, (float) area.getBottom() + 4.0f, frequencyLabelWidth, 16.0f };
    }

    juce::Justification labelJustificationAt (Area area, float x)
    {
        // The justification follows the clamping: a box pinned to an edge aligns its text to that
        // edge, so the label stays near its line.
        if (x - frequencyLabelWidth / 2.0f < (float) area.getX())
            return juce::Justification::centredLeft;
        if (x + frequencyLabelWidth / 2.0f > (float) area.getRight())
            return juce::Justification::centredRight;
        return juce::Justification::centred;
    }

    void drawFrequencyGrid (juce::Graphics& g, Area area, const LogSpectrum& axis)
    {
        const auto font = getRegularFont (12.0f);
        for (double hz : { 20.0, 30.0, 50.0, 100.0, 200.0, 300.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
        {
            // Grid frequencies outside the axis range are skipped. The 0.1% slack keeps a line
            // that sits exactly at highHz despite rounding.
            if (hz < axis.lowHz || hz > axis.highHz * 1.001)
                continue;
            const float x = layout::xOfFrequency (area, hz, axis.lowHz, axis.highHz);
            g.setColour (colours::grid);
            g.fillRect (std::round (x), (float) area.getY(), 1.0f, (float) area.getHeight());
            drawText (g, frequencyLabel (hz), labelBoxAt (area, x), labelJustificationAt (area, x), colours::secondary, font);
        }
        // The axis caption sits centred under the field, below the row of frequency labels.
        drawText (g, "frequency (Hz)", { (float) area.getCentreX() - 80.0f, (float) area.getBottom() + 20.0f, 160.0f, 16.0f },
                  juce::Justification::centred, colours::dim, font);
    }

    void drawBandCentres (juce::Graphics& g, Area area, const LogSpectrum& axis)
    {
        const float dashes[] = { 4.0f, 3.0f };
        for (double hz : bandCentres())
        {
            // Band lines start 18 px below the top of the field, leaving the top row for their
            // numeric labels.
            const float x = std::round (layout::xOfFrequency (area, hz, axis.lowHz, axis.highHz)) + 0.5f;
            g.setColour (colours::lightCyan.withAlpha (0.45f));
            g.drawDashedLine ({ x, (float) area.getY() + 18.0f, x, (float) area.getBottom() }, dashes, 2, 1.0f);
            drawText (g, juce::String (juce::roundToInt (hz)), { x - 18.0f, (float) area.getY() + 2.0f, 36.0f, 14.0f },
                      juce::Justification::centred, colours::lightCyan, getRegularFont (11.0f));
        }
    }

    juce::Path spectrumPath (Area area, const LogSpectrum& s)
    {
        juce::Path path;
        for (size_t i = 0; i < s.db.size(); ++i)
        {
            // Each point uses the spectrum's own frequency for bin i and its dB, placed on the
            // fixed spectrum dB range.
            const juce::Point<float> p (layout::xOfFrequency (area, s.frequencyAt (i), s.lowHz, s.highHz),
                                        layout::yOfLevel (area, s.db[i], layout::spectrumTopDb, layout::spectrumBottomDb));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        return path;
    }

    void strokeSpectrum (juce::Graphics& g, Area area, const LogSpectrum& s, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.strokePath (spectrumPath (area, s), juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void fillSpectrum (juce::Graphics& g, Area area, const LogSpectrum& s, juce::Colour colour)
    {
        // With no data there is no curve to close, so nothing is filled.
        if (s.db.empty())
            return;
        auto path = spectrumPath (area, s);
        // The curve is closed through the bottom-right and bottom-left corners. The gradient then
        // fades from 28% opacity at the top to 2% at the bottom.
        path.lineTo ((float) area.getRight(), (float) area.getBottom());
        path.lineTo ((float) area.getX(), (float) area.getBottom());
        path.closeSubPath();
        g.setGradientFill ({ colour.withAlpha (0.28f), 0.0f, (float) area.getY(), colour.withAlpha (0.02f), 0.0f,
                             (float) area.getBottom(), false });
        g.fillPath (path);
    }

    void drawSpectrumPanel (juce::Graphics& g, const PlotData& data)
    {
        const auto panel = layout::spectrumPanel();
        const auto area = layout::spectrumArea();
        const auto& axis = spectrumAxis (data);
        drawPanelFrame (g, panel, "Long-term spectrum");
        std::vector<LegendItem> legend { { "dry", colours::secondary }, { "processed", colours::accent },
                                         { "bands", colours::lightCyan.withAlpha (0.6f), true } };
        if (! data.kickSpectrum.db.empty())
            legend.insert (legend.begin(), { "kick", colours::kick });
        drawLegend (g, panel, legend);
        fillField (g, area);
        drawFrequencyGrid (g, area, axis);
        drawLevelGrid (g, area, layout::spectrumTopDb, layout::spectrumBottomDb, 15.0f, " dB");
        drawBandCentres (g, area, axis);
        {
            // The inner block restores the clip before the no-data message is drawn.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (area);
            // The processed fill goes first, so all three strokes draw over it.
            fillSpectrum (g, area, data.bassSpectrum, colours::accent);
            strokeSpectrum (g, area, data.kickSpectrum, colours::kick.withAlpha (0.85f), 1.2f);
            strokeSpectrum (g, area, data.drySpectrum, colours::secondary.withAlpha (0.9f), 1.4f);
            strokeSpectrum (g, area, data.bassSpectrum, colours::accent, 2.2f);
        }
        // The message appears only when both bass spectra are empty; if only one is empty, the
        // other is still drawn.
        if (data.drySpectrum.db.empty() && data.bassSpectrum.db.empty())
            drawNoData (g, area, "no bass spectrum: the bass is silent or too short");
    }

    //==============================================================================
    /** Draws wrapped text from the top of area; returns its height. */
    float drawWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour, const juce::Font& font)
    {
        juce::AttributedString s;
        s.append (text, font, colour);
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        // The layout wraps by word at the area's width. Its height is both the drawing box and the
        // return value, so callers can advance by it.
        layout.createLayout (s, area.getWidth());
        layout.draw (g, area.withHeight (layout.getHeight()));
        return layout.getHeight();
    }

    void drawCaptionPanel (juce::Graphics& g, const PlotData& data)
    {
        const auto panel = layout::captionPanel();
        drawPanelFrame (g, panel, "Settings and learned values");
        // Content starts just below the title row, with 16 px of side padding.
        auto area = panel.withTrimmedTop (layout::titleRow + 4).reduced (16, 0).toFloat();
        constexpr float labelWidth = 104.0f, gap = 7.0f;
        for (const auto& line : data.caption)
        {
            drawText (g, line.label, area.withWidth (labelWidth).withHeight (18.0f), juce::Justification::topLeft, colours::secondary,
                      getRegularFont (13.0f));
            const float h = drawWrapped (g, line.value, area.withTrimmedLeft (labelWidth), colours::text, getRegularFont (13.0f));
            // Each row advances by the taller of 18 px and the wrapped value, plus a 7 px gap, so
            // a one-line value takes 25 px.
            area.removeFromTop (std::max (18.0f, h) + gap);
        }
        for (const auto& note : data.notes)
        {
            // Notes follow the caption rows in the reduction colour, each with 4 px of extra space
            // above.
            area.removeFromTop (4.0f);
            area.removeFromTop (drawWrapped (g, note, area, colours::reduction, getRegularFont (13.0f)) + gap);
        }
    }

    void drawHeader (juce::Graphics& g, const PlotData& data)
    {
        const juce::Rectangle<float> row ((float) layout::margin, 18.0f, (float) (layout::width - 2 * layout::margin), 40.0f);
        const auto titleFont = getBoldFont (26.0f);
        drawText (g, "KV-3", row, juce::Justification::centredLeft, colours::text, titleFont);
        // The title text starts 14 px after the 'KV-3' mark. The subtitle shares the same row,
        // right-aligned.
        const float titleWidth = titleFont.getStringWidthFloat ("KV-3") + 14.0f;
        drawText (g, data.title, row.withTrimmedLeft (titleWidth), juce::Justification::centredLeft, colours::lightCyan,
                  getRegularFont (18.0f));
        drawText (g, data.subtitle, row, juce::Justification::centredRight, colours::secondary, getRegularFont (14.0f));
        g.setColour (colours::border);
        // The separator sits at y = 70, just below the 40 px header row that starts at y = 18.
        g.fillRect (layout::margin, 70, layout::width - 2 * layout::margin, 1);
    }
} // namespace

juce::Image drawPlot (const PlotData& data)
{
    // The image is cleared on creation; fillAll then paints the window colour under everything.
    juce::Image image (juce::Image::ARGB, layout::width, layout::height, true);
    juce::Graphics g (image);
    g.fillAll (colours::window);
    drawHeader (g, data);
    drawLevelPanel (g, data);
    drawCutPanel (g, data);
    drawSpectrumPanel (g, data);
    drawCaptionPanel (g, data);
    return image;
}

juce::MemoryBlock plotPng (const PlotData& data)
{
    // The PNG is encoded into memory, and the caller decides where the bytes go.
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    png.writeImageToStream (drawPlot (data), stream);
    return stream.getMemoryBlock();
}
} // namespace kv3render

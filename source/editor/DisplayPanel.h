#pragma once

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
    The backdrop never changes, so the editor bakes it into its cached background. */
class DisplayPanel
{
public:
    DisplayPanel();

    static void paintBackdrop (juce::Graphics& g);
    void paintLive (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Backdrop and live layer together, as they appear on screen. */
    void paint (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output, const ResponseCurve& curve);

    /** Builds a spectrum's line through every pixel column; empty for an empty spectrum. */
    void buildSpectrumLine (juce::Path& line, double sampleRate, SpectrumView spectrum);

    const juce::Path& curvePath() const noexcept { return curve; }

private:
    static void clipToPanel (juce::Graphics& g);
    void paintSpectra (juce::Graphics& g, double sampleRate, SpectrumView input, SpectrumView output);
    void paintCurve (juce::Graphics& g, const ResponseCurve& response);
    static void paintPivotMarker (juce::Graphics& g, const ResponseCurve& response);
    static void paintLabels (juce::Graphics& g);
    void updateColumnBins (double sampleRate);
    static void closeUnder (const juce::Path& line, juce::Path& fill);

    juce::Path curve, inputFill, inputLine, outputFill, outputLine;
    juce::FillType spectrumFill;
    std::vector<float> columnBins; // fractional bin of every pixel column at binRate
    double binRate = 0.0;
};
} // namespace kv3

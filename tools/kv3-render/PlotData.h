#pragma once

#include "Measurements.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace kv3render
{
/** One line of the picture's caption: what a setting is and its value as text. */
struct CaptionLine
{
    juce::String label, value;
};

/** A spectrum sampled at log-spaced points from lowHz to highHz (both ends included). */
struct LogSpectrum
{
    double lowHz = 20.0, highHz = 2000.0;
    std::vector<float> db; // empty: no spectrum could be taken

    double frequencyAt (size_t index) const;
};

/** Everything the report picture shows, as plain numbers and texts. */
struct PlotData
{
    juce::String title, subtitle;
    double seconds = 0.0;

    // level envelopes in dBFS, one value every envelopeHopSeconds; kickDb is empty without a kick
    double envelopeHopSeconds = 0.005;
    std::vector<float> kickDb, dryBassDb, bassDb;
    std::vector<double> beatSeconds; // kick onsets

    CutsOverTime cuts; // measured cut per ducking band over time
    LogSpectrum kickSpectrum, drySpectrum, bassSpectrum;

    std::vector<CaptionLine> caption;
    juce::StringArray notes; // what the picture cannot show, and why
};
} // namespace kv3render

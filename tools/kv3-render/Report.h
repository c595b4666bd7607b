/*
 * Declares the data that a render or a benchmark hands to the report formatters, and the four
 * formatters, overloaded on the report type for text and JSON. RenderReport uses optionals for
 * parts that only some runs have, such as Kick latency, Kick learned values and per-band cuts, and
 * the formatters leave these out or write null when they are empty.
 */
#pragma once

#include "HostedPlugin.h"
#include "Measurements.h"
#include "Session.h"

#include <optional>
#include <vector>

namespace kv3render
{
// A labelled peak level in dBFS; the name also becomes its JSON key.
struct NamedLevel
{
    juce::String name;
    double db = 0.0;
};

// A written output file with the label it is reported under.
struct NamedFile
{
    juce::String name;
    juce::File file;
};

/** What a render reports: its setup, latency, levels, ducking, learn pass and learned values. */
struct RenderReport
{
    juce::String plugin;
    KeySource key = KeySource::none;
    juce::String group;
    double sampleRate = 0.0;
    int blockSize = 0;
    double seconds = 0.0;
    int bassLatency = 0;
    // Set only when a Kick instance ran.
    std::optional<int> kickLatency;
    std::vector<NamedLevel> peaks;
    // Indexed like bandCentres(); an empty entry is reported as "-" in text or null in JSON.
    std::array<std::optional<double>, numBands> largestCut;
    LearnOutcome learn;
    std::optional<LearnedValues> kickLearned;
    LearnedValues bassLearned;
    std::vector<NamedFile> outputs;
};

struct BenchReport
{
    juce::String plugin;
    double sampleRate = 0.0;
    int blockSize = 0;
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    int passes = 0;

    // Audio seconds per CPU second, e.g. 40 s of audio in 2 s of CPU gives 20; returns 0 instead
    // of dividing when no CPU time was recorded.
    double realtimeFactor() const { return cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0; }
};

/** "Kick + Bass instances in group 1: 8.00 s at 44100 Hz, block 512" */
juce::String renderDescription (const RenderReport& report);

juce::String formatText (const RenderReport& report);
juce::String formatJson (const RenderReport& report);
juce::String formatText (const BenchReport& report);
juce::String formatJson (const BenchReport& report);
} // namespace kv3render

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kv3wine
{
using Signal = std::vector<float>;

/** One instance of the plug-in loaded through the framework's VST3 hosting, as a DAW loads it. */
class Instance
{
public:
    Instance (juce::AudioPluginFormat& format, const juce::PluginDescription& description);

    bool loaded() const noexcept { return plugin != nullptr; }
    juce::AudioPluginInstance& processor() noexcept { return *plugin; }

    /** Sets a parameter by its display name to a plain value within [minimum, maximum]. */
    bool set (const juce::String& name, float plainValue, float minimum, float maximum);

    /** Stereo main bus and side chain; delivers the queued parameter values, then prepares. */
    bool prepare (double sampleRate, int blockSize);

    /** Runs `count` samples of a mono signal through both main channels (the side chain silent) and
        keeps the first output channel. */
    void process (const float* input, float* output, int count);

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** The parameter list as the host sees it, one line per parameter. */
juce::StringArray parameterLines (juce::AudioPluginInstance& plugin);

/** A kick pattern and a bass line, the same on every platform. */
Signal kickSignal (double sampleRate, int length);
Signal bassSignal (double sampleRate, int length);

/** Output of one run: the Kick's output, the linked Bass's output and an unlinked Bass's output
    (same input, another group), first channel of each. */
struct PairOutput
{
    Signal kick, linkedBass, loneBass;
};

/** Where an instance comes from: a plug-in format and the description its scan produced. */
struct PluginSource
{
    juce::AudioPluginFormat& format;
    const juce::PluginDescription& description;
};

/** A Kick in group 1, a Bass in group 1 and a Bass in group 3, run block by block in that order,
    as a host runs its tracks; both Basses come from `bass`. Returns empty signals when an instance
    cannot be loaded or prepared. */
PairOutput runLinkedPair (PluginSource kick, PluginSource bass, double sampleRate, int blockSize, int length);
} // namespace kv3wine

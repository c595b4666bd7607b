#pragma once

// A small host around the built VST3 bundle: loads instances through the framework's VST3 hosting,
// sets parameters by their string IDs, chooses bus layouts, runs audio block by block (several
// instances in lockstep, as a host runs its tracks) and saves and restores state.

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kv3host
{
using Signal = std::vector<float>;

/** The built module (the shared library inside the bundle) and the bundle folder hosts are given. */
juce::File moduleFile();
juce::File bundleFolder();

/** A parameter as the host sees it: string ID, display name, plain range, default and the grid the
    plug-in snaps values to (0.01 for continuous parameters, 1 for switches, choices and the group).
    Host values are the plain value normalised linearly over the range (true of every parameter of
    this plug-in). */
struct ParameterInfo
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue, step;
};

/** The plug-in's parameters in the order it publishes them. */
const std::vector<ParameterInfo>& parameterTable();

/** The number the VST3 wrapper publishes as the ID of the parameter with this string ID. */
juce::uint32 hostParameterId (const juce::String& stringId);

/** Lets both message threads deliver what they have queued (latency changes travel this way). */
void pumpMessages (int milliseconds);

class HostedPlugin
{
public:
    HostedPlugin();
    ~HostedPlugin();

    HostedPlugin (const HostedPlugin&) = delete;
    HostedPlugin& operator= (const HostedPlugin&) = delete;

    /** The description the host's scan of the bundle produced. */
    static const juce::PluginDescription& description();

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }

    juce::AudioProcessorParameter& parameter (const juce::String& stringId) const;
    void set (const juce::String& stringId, float plainValue);
    void set (std::initializer_list<std::pair<const char*, float>> values);
    float get (const juce::String& stringId) const;

    /** Hands queued parameter values to the plug-in at once, as a host does before it activates. */
    void deliverParameters();

    bool setLayout (const juce::AudioChannelSet& main,
                    const juce::AudioChannelSet& sidechain = juce::AudioChannelSet::disabled());

    void prepare (double sampleRate, int blockSize);
    void release();
    double sampleRate() const { return rate; }
    int blockSize() const { return maxBlock; }

    /** Channels a process buffer carries: the main bus, then the side chain when it is enabled. */
    int bufferChannels() const;

    void process (juce::AudioBuffer<float>& buffer);
    void processBypassed (juce::AudioBuffer<float>& buffer);

    /** Runs whole signals (one per buffer channel) through in blocks of the prepared size. */
    std::vector<Signal> run (const std::vector<Signal>& channels);

    /** The latency the host reports once pending notifications have arrived (waits at least 50 ms
        and up to 2 s for `expected`, then returns whatever is reported). */
    int latencyOnceSettled (int expected);

    juce::MemoryBlock saveState();
    void loadState (const juce::MemoryBlock& state);

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::map<juce::uint32, juce::AudioProcessorParameter*> byHostId;
    juce::MidiBuffer midi;
    double rate = 0.0;
    int maxBlock = 0;
};

/** Feeds a prepared instance from whole signals one block at a time and keeps its output. */
class Stream
{
public:
    Stream (HostedPlugin& plugin, std::vector<Signal> inputs, int blockSize);

    bool finished() const noexcept { return done >= length; }
    int position() const noexcept { return done; }
    void step();
    void runToEnd();
    const Signal& output (int channel) const { return outputs[(size_t) channel]; }

private:
    HostedPlugin& host;
    std::vector<Signal> inputs, outputs;
    juce::AudioBuffer<float> buffer;
    int blockSize, length, done = 0;
};

/** Steps every stream by one block, in the given order, until the first one ends. */
void runInLockstep (std::initializer_list<Stream*> streams);

/** The plug-in's own XML state, taken out of the host's saved state (null if absent). */
std::unique_ptr<juce::XmlElement> pluginXmlOf (const juce::MemoryBlock& hostState);

/** A host state whose component state is the plug-in's container holding this XML. */
juce::MemoryBlock hostStateWith (const juce::XmlElement& pluginXml);
} // namespace kv3host

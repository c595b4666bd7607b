#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kv3render
{
/** The values a learn pass leaves in the plug-in's saved state (root attributes of "Parameters"). */
struct LearnedValues
{
    double detectHz = 150.0;
    double phasePolarity = 1.0;
    bool agLearned = false;
    double agRmsDb = -100.0;
    double agKick = 0.0;
    std::vector<double> agBands;

    static LearnedValues fromState (const juce::XmlElement& root);
    bool operator== (const LearnedValues& other) const;
    bool operator!= (const LearnedValues& other) const { return ! (*this == other); }
};

/** The VST3 module to host: checked once, then asked for as many instances as the session needs. */
class PluginLoader
{
public:
    /** Throws Failure when the path is not a loadable VST3 bundle. */
    explicit PluginLoader (const juce::File& bundle);

    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize);
    juce::String describe() const;

private:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

/** The transport of a render: playing from the material's start, at the position of the block being
    processed; or stopped (a host's idle blocks between renders). */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    void play (juce::int64 samples) noexcept { position = samples; playing = true; }
    void stop() noexcept { playing = false; }
    juce::Optional<PositionInfo> getPosition() const override;

private:
    juce::int64 position = 0;
    bool playing = false;
};

/** One hosted instance, driven the way a DAW drives it: bus layout, parameters by ID, state, prepare
    and process on the calling (message) thread, with a play head that places every block on the
    material's timeline, so that linked instances line their kicks up the same way at any block size. */
class HostedPlugin
{
public:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance, juce::String label);
    ~HostedPlugin();

    /** Main input/output with mainChannels, side chain with sidechainChannels (0 = disabled). */
    void setChannelLayout (int mainChannels, int sidechainChannels);

    /** Sets a parameter from text as a user would type it; throws Failure for an unknown ID or a
        value outside the parameter's range. */
    void setParameter (const juce::String& id, const juce::String& text);
    void setParameterNormalised (const juce::String& id, float value);
    float getParameterNormalised (const juce::String& id) const;
    juce::String getParameterText (const juce::String& id) const;

    /** The plug-in's own state block (what its getStateInformation wrote), without the wrapper's data. */
    juce::MemoryBlock getPluginState();
    std::unique_ptr<juce::XmlElement> getPluginStateXml();
    /** Loads a plug-in state block; throws Failure when it is not one. */
    void setPluginState (const juce::MemoryBlock& pluginState);
    LearnedValues learnedValues();

    /** Starts processing from scratch, as a host does after a stop or a settings change. */
    void prepare (double sampleRate, int blockSize);
    /** A block at this sample of the material, with the transport playing. */
    void process (juce::AudioBuffer<float>& buffer, juce::int64 position);
    /** A block with the transport stopped. */
    void processStopped (juce::AudioBuffer<float>& buffer);

    int latencySamples() const { return instance->getLatencySamples(); }
    /** The hosted instance itself, for a host that also opens its window. */
    juce::AudioPluginInstance& pluginInstance() { return *instance; }
    int totalInputChannels() const { return instance->getTotalNumInputChannels(); }
    int mainChannels() const { return instance->getMainBusNumOutputChannels(); }
    int bufferChannels() const;
    const juce::String& getLabel() const { return label; }

private:
    juce::AudioProcessorParameter* findParameter (const juce::String& id) const;
    juce::AudioProcessorParameter& parameter (const juce::String& id) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    RenderPlayHead playHead;
    juce::String label;
    juce::MidiBuffer noMidi;
};

/** True when the block is a plug-in state: the binary XML container with root "Parameters". */
bool isPluginState (const juce::MemoryBlock& block);

/** The ID under which the VST3 wrapper publishes a parameter with this string ID. */
juce::String vst3ParameterId (const juce::String& stringId);
} // namespace kv3render

/*
 * Hosts the plug-in's VST3 build through JUCE. PluginLoader checks a bundle once and creates
 * instances from its first description. HostedPlugin wraps one instance and handles bus layout,
 * parameters addressed by string ID through the wrapper's hashed numeric ID, state, and
 * processBlock calls with a play head that reports each block's sample position. Parameter text is
 * checked against the parameter's steps or range before it becomes a normalised value.
 * getPluginState and setPluginState convert between the host's state container and the plug-in's
 * own binary XML block. Every problem throws Failure with a one-line message.
 */
#include "HostedPlugin.h"

#include "Failure.h"
#include "Options.h"

namespace kv3render
{
namespace
{
    [[noreturn]] void fail (const juce::String& message)
    {
        throw Failure (message.toStdString());
    }

    // what AudioProcessor::copyXmlToBinary writes first
    constexpr juce::uint32 stateMagic = 0x21324356;

    juce::AudioChannelSet channelSetFor (int channels)
    {
        // Any count other than 1 or 2 gives a disabled set, so a side-chain count of 0 switches
        // that bus off.
        return channels == 1 ? juce::AudioChannelSet::mono()
             : channels == 2 ? juce::AudioChannelSet::stereo()
                             : juce::AudioChannelSet::disabled();
    }

    /** The plug-in's XML state block at the start of data, or an empty block if there is none. */
    juce::MemoryBlock leadingStateBlock (const juce::MemoryBlock& data)
    {
        // The expected layout is a 4-byte magic, a 4-byte little-endian text length, the text, and
        // one more byte, so at least 9 bytes are needed. For a length of 100, the first 109 bytes
        // are returned and anything after them is dropped.
        if (data.getSize() < 9)
            return {};
        const auto* bytes = static_cast<const char*> (data.getData());
        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (textLength == 0 || 8 + textLength + 1 > data.getSize())
            return {};
        return { data.getData(), 8 + textLength + 1 };
    }

    bool isWholeNumber (const juce::String& text)
    {
        const auto t = text.trim();
        // " 12 ", "+3" and "-2" count as whole numbers, while "" and "1.5" do not.
        return t.isNotEmpty() && t.trimCharactersAtStart ("+-").containsOnly ("0123456789");
    }

    juce::StringArray stepNames (const juce::AudioProcessorParameter& p)
    {
        juce::StringArray names;
        // Each step name is the text at an evenly spaced normalised value. Three steps give 0, 0.5
        // and 1, and a parameter with fewer than two steps is treated as having two.
        const int steps = std::max (2, p.getNumSteps());
        for (int i = 0; i < steps; ++i)
            names.add (p.getText ((float) i / (float) (steps - 1), 64));
        return names;
    }

    float discreteValue (const juce::AudioProcessorParameter& p, const juce::String& id, const juce::String& text)
    {
        const auto names = stepNames (p);
        // The name match ignores case. The index fallback applies only when the step names are not
        // numbers themselves. For example, with names Off and On, the text "1" picks index 1,
        // which gives 1/1 = 1.0. With three names, index 1 gives 0.5.
        int index = names.indexOf (text.trim(), true);
        // a switch or a choice also takes its index, as hosts show it
        if (index < 0 && ! isWholeNumber (names[0]) && isWholeNumber (text))
            index = text.getIntValue() >= 0 && text.getIntValue() < names.size() ? text.getIntValue() : -1;
        if (index < 0)
            fail ("value '" + text + "' for " + id + " is out of range (" + names.joinIntoString (", ") + ")");
        return (float) index / (float) (names.size() - 1);
    }

    float continuousValue (const juce::AudioProcessorParameter& p, const juce::String& id, const juce::String& text)
    {
        const auto value = parseNumber (text);
        if (! value)
            fail ("value '" + text + "' for " + id + " is not a number");
        const auto lowText = p.getText (0.0f, 64), highText = p.getText (1.0f, 64);
        // the range texts are rounded to the parameter's step
        const double tolerance = 1e-6 + 0.5 * std::pow (10.0, -(double) lowText.fromFirstOccurrenceOf (".", false, false).length());
        if (*value < lowText.getDoubleValue() - tolerance || *value > highText.getDoubleValue() + tolerance)
            fail ("value '" + text + "' for " + id + " is out of range (" + lowText + " to " + highText + ")");
        // The range check uses the parsed number, but the normalised value comes from the
        // plug-in's own text conversion.
        return p.getValueForText (text.trim());
    }
} // namespace

bool isPluginState (const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // Only binary XML that parses and whose root is "Parameters" counts.
    return xml != nullptr && xml->hasTagName ("Parameters");
}

juce::String vst3ParameterId (const juce::String& stringId)
{
    // the wrapper hashes the string ID and clears the top bit, as some hosts refuse negative IDs
    const auto hash = (juce::uint32) stringId.hashCode() & 0x7fffffffu;
    // The result is decimal text, so it can be compared directly with the hosted parameter's ID
    // string.
    return juce::String (hash);
}

//==============================================================================
LearnedValues LearnedValues::fromState (const juce::XmlElement& root)
{
    // Attributes that are missing keep the defaults declared in the header. Any non-zero agLearned
    // counts as learned.
    LearnedValues v;
    v.detectHz = root.getDoubleAttribute ("detectHz", v.detectHz);
    v.phasePolarity = root.getDoubleAttribute ("phasePolarity", v.phasePolarity);
    v.agLearned = root.getIntAttribute ("agLearned", 0) != 0;
    v.agRmsDb = root.getDoubleAttribute ("agRmsDb", v.agRmsDb);
    v.agKick = root.getDoubleAttribute ("agKick", v.agKick);
    juce::StringArray tokens;
    // agBands is a space-separated list. Each token is parsed with getDoubleValue, so a token that
    // is not a number becomes 0.
    tokens.addTokens (root.getStringAttribute ("agBands"), " ", "");
    for (const auto& token : tokens)
        v.agBands.push_back (token.getDoubleValue());
    return v;
}

bool LearnedValues::operator== (const LearnedValues& o) const
{
    // Doubles are compared exactly. agBands must match in length, order and every value.
    return detectHz == o.detectHz && phasePolarity == o.phasePolarity && agLearned == o.agLearned
        && agRmsDb == o.agRmsDb && agKick == o.agKick && agBands == o.agBands;
}

//==============================================================================
PluginLoader::PluginLoader (const juce::File& bundle)
{
    const auto path = bundle.getFullPathName();
    if (! bundle.exists())
        fail ("plug-in not found: " + path);
    // The bundle is checked for existence and VST3 type, then for at least one loadable type, and
    // finally for the expected plug-in name. Only the first description found is kept.
    if (! format.fileMightContainThisPluginType (path))
        fail ("not a VST3 plug-in: " + path + " (expected a .vst3 bundle)");

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, path);
    if (found.isEmpty())
        fail ("no plug-in could be loaded from " + path);
    description = *found[0];
    if (description.name != "KV-3")
        fail (path + " holds " + description.name + ", not KV-3");
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance (double sampleRate, int blockSize)
{
    juce::String error;
    // error receives the format's reason, which is passed on in the Failure message.
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    if (instance == nullptr)
        fail ("cannot create an instance of " + description.fileOrIdentifier + ": " + error);
    return instance;
}

juce::String PluginLoader::describe() const
{
    return description.name + " " + description.version + " (" + displayPath (juce::File (description.fileOrIdentifier)) + ")";
}

//==============================================================================
HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instanceIn, juce::String labelIn)
    : instance (std::move (instanceIn)), label (std::move (labelIn))
{
    // The play head is a member, and the instance keeps a pointer to it for every block it
    // processes.
    instance->setNonRealtime (true);
    instance->setPlayHead (&playHead);
}

HostedPlugin::~HostedPlugin()
{
    instance->releaseResources();
}

void HostedPlugin::setChannelLayout (int mainChannels, int sidechainChannels)
{
    // The layout starts from the current one, so any buses beyond the first two keep their sets.
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        fail ("the plug-in has no main input and output");
    layout.inputBuses.getReference (0) = channelSetFor (mainChannels);
    layout.outputBuses.getReference (0) = channelSetFor (mainChannels);
    // Input bus 1 is taken as the side chain. Without it, only a side-chain request of 0 channels
    // is accepted.
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = channelSetFor (sidechainChannels);
    else if (sidechainChannels > 0)
        fail ("the plug-in has no side-chain input");

    // For example, the message can read "the plug-in refused 2-channel audio with a 1-channel side
    // chain".
    if (! instance->setBusesLayout (layout))
        fail ("the plug-in refused " + juce::String (mainChannels) + "-channel audio"
              + (sidechainChannels > 0 ? " with a " + juce::String (sidechainChannels) + "-channel side chain" : juce::String()));
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& id) const
{
    // The search is linear over every parameter, and only hosted parameters, which carry a wrapper
    // ID, are compared.
    const auto wanted = vst3ParameterId (id);
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

juce::AudioProcessorParameter& HostedPlugin::parameter (const juce::String& id) const
{
    auto* p = findParameter (id);
    if (p == nullptr)
        fail ("unknown parameter ID '" + id + "'");
    return *p;
}

void HostedPlugin::setParameter (const juce::String& id, const juce::String& text)
{
    auto& p = parameter (id);
    // setValue takes a normalised value from 0 to 1, which the discrete and continuous paths each
    // produce from the text.
    p.setValue (p.isDiscrete() ? discreteValue (p, id, text) : continuousValue (p, id, text));
}

void HostedPlugin::setParameterNormalised (const juce::String& id, float value)
{
    // The value is passed straight through, with no range check.
    parameter (id).setValue (value);
}

float HostedPlugin::getParameterNormalised (const juce::String& id) const
{
    return parameter (id).getValue();
}

juce::String HostedPlugin::getParameterText (const juce::String& id) const
{
    auto& p = parameter (id);
    return p.getText (p.getValue(), 64);
}

juce::MemoryBlock HostedPlugin::getPluginState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // The host state is binary XML whose IComponent child holds the component state as base64
    // text.
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

    juce::MemoryBlock componentState;
    // This fails when the XML does not parse, the child is missing, or the base64 does not decode.
    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        fail ("the " + label + " instance gave no state");
    // the wrapper appends its own data (the bypass flag) after the plug-in's block
    auto pluginState = leadingStateBlock (componentState);
    if (pluginState.isEmpty())
        fail ("the " + label + " instance gave a state that is not the plug-in's XML block");
    return pluginState;
}

std::unique_ptr<juce::XmlElement> HostedPlugin::getPluginStateXml()
{
    const auto block = getPluginState();
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void HostedPlugin::setPluginState (const juce::MemoryBlock& pluginState)
{
    // The block is validated before it is wrapped. The wrapping mirrors the unwrapping in
    // getPluginState: a VST3PluginState root with an IComponent child holding the block as base64.
    if (! isPluginState (pluginState))
        fail ("not a KV-3 state (expected the plug-in's binary XML with root 'Parameters')");

    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (hostState, block);
    instance->setStateInformation (block.getData(), (int) block.getSize());
}

LearnedValues HostedPlugin::learnedValues()
{
    auto xml = getPluginStateXml();
    // A state whose XML does not parse yields the default values.
    return xml != nullptr ? LearnedValues::fromState (*xml) : LearnedValues();
}

void HostedPlugin::prepare (double sampleRate, int blockSize)
{
    // Releasing first makes each call start from scratch, even on an instance that is already
    // prepared.
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    // Only the sample position and the playing flag are set, and every other field of the position
    // is left empty.
    PositionInfo info;
    info.setTimeInSamples (position);
    info.setIsPlaying (playing);
    return info;
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::int64 position)
{
    // The play head is updated before processBlock, so getPosition during the block reports this
    // block's start.
    playHead.play (position);
    instance->processBlock (buffer, noMidi);
}

void HostedPlugin::processStopped (juce::AudioBuffer<float>& buffer)
{
    // Only the playing flag changes, and the last position is kept.
    playHead.stop();
    instance->processBlock (buffer, noMidi);
}

int HostedPlugin::bufferChannels() const
{
    // A buffer needs room for the inputs, side chain included, and for the outputs. A stereo main
    // bus with a mono side chain has 3 inputs and 2 outputs, so it needs 3 channels.
    return std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
}
} // namespace kv3render

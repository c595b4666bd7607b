/*
 * Hosts the built VST3 module in-process through the framework's VST3 hosting. One scan of the
 * bundle yields a shared description, and each HostedPlugin loads an instance from it and indexes
 * its parameters by the numeric IDs the wrapper publishes. Parameters are set and read by string
 * ID, converting plain values through the local range table. Streams feed whole signals through in
 * blocks, and runInLockstep interleaves several instances. Queued messages are dispatched only
 * while pumpMessages runs on the test's main thread, so anything waiting on the plug-in's
 * notifications has to pump. The state helpers unwrap and rewrap the plug-in's XML inside the
 * host's saved state.
 */
#include "support/HostedPlugin.h"

#include <stdexcept>

namespace juce
{
// The framework's Linux message loop step (defined in juce_events); the test's main thread is the
// host's message thread, and nothing else runs its queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kv3host
{
juce::File moduleFile() { return juce::File (KV3_VST3_MODULE_FILE); }

// Climbs three levels from the shared library to reach the bundle folder that the scan expects.
juce::File bundleFolder()
{
    // <bundle>/Contents/x86_64-linux/KV-3.so
    return moduleFile().getParentDirectory().getParentDirectory().getParentDirectory();
}

const std::vector<ParameterInfo>& parameterTable()
{
    // Each entry gives id, name, minimum, maximum, default and step; set and get use only the
    // minimum and maximum for their linear conversion.
    static const std::vector<ParameterInfo> table {
        { "learn", "Learn", 0.0f, 1.0f, 0.0f, 1.0f },
        { "gravity", "Gravity", -50.0f, 50.0f, 0.0f, 0.01f },
        { "pivot", "Pivot", 20.0f, 500.0f, 100.0f, 0.01f },
        { "autogain", "Auto-Gain", 0.0f, 1.0f, 1.0f, 1.0f },
        { "volume", "Output", -24.0f, 24.0f, 0.0f, 0.01f },
        { "slope", "Slope", 0.1f, 2.0f, 0.707f, 0.01f },
        { "role", "Role", 0.0f, 1.0f, 1.0f, 1.0f },
        { "group", "Group", 1.0f, 4.0f, 1.0f, 1.0f },
        { "gain", "Gain", -24.0f, 24.0f, 0.0f, 0.01f },
        { "hpf_freq", "Sub Cut", 0.0f, 100.0f, 0.0f, 0.01f },
        { "hpf_on", "HPF On", 0.0f, 1.0f, 0.0f, 1.0f },
        { "dyn_on", "Dyn In", 0.0f, 1.0f, 0.0f, 1.0f },
        { "dyn_thresh", "Threshold", -60.0f, 0.0f, 0.0f, 0.01f },
        { "sc_ratio", "Ratio", 1.0f, 10.0f, 4.0f, 0.01f },
        { "drive_algo", "Drive Type", 0.0f, 3.0f, 1.0f, 1.0f },
        { "os_factor", "Oversampling", 0.0f, 2.0f, 0.0f, 1.0f },
        { "sc_focus", "SC Focus", 0.5f, 4.0f, 1.2f, 0.01f },
        { "tp_safe", "True-Peak Safe", 0.0f, 1.0f, 1.0f, 1.0f },
        { "tp_ceiling", "TP Ceiling", -3.0f, 0.0f, -0.5f, 0.01f },
        { "link_lookahead", "Link Look-Ahead", 0.0f, 1.0f, 0.0f, 1.0f },
        { "delta", "Delta", 0.0f, 1.0f, 0.0f, 1.0f },
    };
    return table;
}

juce::uint32 hostParameterId (const juce::String& stringId)
{
    // The wrapper hashes the string ID and clears the top bit (some hosts reject negative IDs).
    return (juce::uint32) stringId.hashCode() & 0x7fffffffu;
}

// Dispatches queued messages until the millisecond counter reaches the end time, sleeping 1 ms
// whenever the queue is empty rather than spinning.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

namespace
{
// Linear search over the table; an ID not in it throws before the plug-in is touched.
const ParameterInfo& infoFor (const juce::String& stringId)
{
    for (const auto& info : parameterTable())
        if (stringId == info.id)
            return info;
    throw std::invalid_argument (("unknown parameter " + stringId).toStdString());
}

juce::VST3PluginFormat& format()
{
    // One format object is shared by the description scan and by every instance.
    static juce::VST3PluginFormat vst3;
    return vst3;
}
} // namespace

//==============================================================================
const juce::PluginDescription& HostedPlugin::description()
{
    // The scan runs once per process. If it throws, the static stays uninitialised by the
    // language's rules, so the next call scans again.
    static const juce::PluginDescription found = [] {
        juce::OwnedArray<juce::PluginDescription> types;
        format().findAllTypesForFile (types, bundleFolder().getFullPathName());
        if (types.size() != 1)
            throw std::runtime_error ("expected one plug-in type in " + bundleFolder().getFullPathName().toStdString());
        // Copies the description out before the OwnedArray holding it is destroyed.
        return *types[0];
    }();
    return found;
}

HostedPlugin::HostedPlugin()
{
    juce::String error;
    // Created at 48 kHz with 512-sample blocks; prepare later sets the rate and block size the
    // test actually uses.
    plugin = format().createInstanceFromDescription (description(), 48000.0, 512, error);
    if (plugin == nullptr)
        throw std::runtime_error ("could not load the plug-in: " + error.toStdString());

    // Only parameters that are HostedAudioProcessorParameters are indexed, keyed by their
    // parameter ID read as a number, which is the value hostParameterId computes from a string ID.
    for (auto* p : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byHostId[(juce::uint32) hosted->getParameterID().getLargeIntValue()] = p;
}

HostedPlugin::~HostedPlugin()
{
    // releaseResources runs even when the instance was never prepared.
    if (plugin != nullptr)
        plugin->releaseResources();
}

juce::AudioProcessorParameter& HostedPlugin::parameter (const juce::String& stringId) const
{
    // Found through the hashed number rather than the string, so a parameter the wrapper publishes
    // under a different number throws here.
    const auto it = byHostId.find (hostParameterId (stringId));
    if (it == byHostId.end())
        throw std::invalid_argument (("the host lists no parameter " + stringId).toStdString());
    return *it->second;
}

void HostedPlugin::set (const juce::String& stringId, float plainValue)
{
    const auto& info = infoFor (stringId);
    // Normalises linearly over the table's range: gravity 25 over -50..50 gives (25 + 50) / 100 =
    // 0.75. The edit is queued by the host until deliverParameters or prepare hands it over.
    parameter (stringId).setValueNotifyingHost ((plainValue - info.minimum) / (info.maximum - info.minimum));
}

void HostedPlugin::set (std::initializer_list<std::pair<const char*, float>> values)
{
    for (const auto& [id, value] : values)
        set (id, value);
}

float HostedPlugin::get (const juce::String& stringId) const
{
    const auto& info = infoFor (stringId);
    // The inverse of set: a normalised gravity of 0.75 returns -50 + 0.75 * 100 = 25.
    return info.minimum + parameter (stringId).getValue() * (info.maximum - info.minimum);
}

void HostedPlugin::deliverParameters()
{
    // Saving flushes the host's queued edits into the plug-in's controller, which (while not
    // playing) sets them on the processor at once.
    juce::MemoryBlock unused;
    // Only the flush is wanted; the saved data is discarded.
    plugin->getStateInformation (unused);
}

bool HostedPlugin::setLayout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& sidechain)
{
    // Two input buses (main, then side chain) and one output bus; the result tells whether the
    // plug-in accepted the layout.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (main);
    return plugin->setBusesLayout (layout);
}

void HostedPlugin::prepare (double sampleRate, int blockSize)
{
    // Parameters go over first, so the values queued by set are in place before prepareToPlay.
    deliverParameters();
    rate = sampleRate;
    maxBlock = blockSize;
    plugin->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::release() { plugin->releaseResources(); }

// A stereo main bus plus an enabled stereo side chain gives 4 inputs and 2 outputs, so buffers
// carry 4 channels.
int HostedPlugin::bufferChannels() const
{
    return std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer) { plugin->processBlock (buffer, midi); }

void HostedPlugin::setPlayHead (juce::AudioPlayHead* head) { plugin->setPlayHead (head); }

juce::Optional<juce::AudioPlayHead::PositionInfo> TimelinePlayHead::getPosition() const
{
    // Only the sample position and the playing flag are set; every other field of the position is
    // left empty.
    PositionInfo info;
    info.setTimeInSamples (position.load());
    info.setIsPlaying (playing.load());
    return info;
}

// A barrier for two threads. The first to arrive waits until passed moves on from the generation
// it saw, and the second resets waiting, advances passed and wakes it. The generation check keeps
// a thread from slipping through on a wake that belonged to an earlier round.
void CycleBarrier::arriveAndWait()
{
    std::unique_lock<std::mutex> hold (lock);
    const int generation = passed;
    if (++waiting == 2)
    {
        waiting = 0;
        ++passed;
        wake.notify_all();
        return;
    }
    wake.wait (hold, [&] { return passed != generation; });
}

void HostedPlugin::processBypassed (juce::AudioBuffer<float>& buffer) { plugin->processBlockBypassed (buffer, midi); }

std::vector<Signal> HostedPlugin::run (const std::vector<Signal>& channels)
{
    // Uses the block size stored by prepare, so prepare must have run first.
    Stream stream (*this, channels, maxBlock);
    stream.runToEnd();
    std::vector<Signal> out;
    // Returns only as many signals as were given; channels the Stream padded with silence are
    // dropped.
    for (int ch = 0; ch < (int) channels.size(); ++ch)
        out.push_back (stream.output (ch));
    return out;
}

int HostedPlugin::latencyOnceSettled (int expected)
{
    // a change travels from the plug-in's message thread to this one; give a pending one time to
    // arrive even when the reported value already matches
    pumpMessages (50);
    // Even when the reported latency already matches, the first 50 ms pass; otherwise it polls in
    // 10 ms steps until 2000 ms have elapsed and returns whatever is reported then.
    for (int waited = 50; waited < 2000 && plugin->getLatencySamples() != expected; waited += 10)
        pumpMessages (10);
    return plugin->getLatencySamples();
}

juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

void HostedPlugin::loadState (const juce::MemoryBlock& state)
{
    plugin->setStateInformation (state.getData(), (int) state.getSize());
}

//==============================================================================
Stream::Stream (HostedPlugin& plugin, std::vector<Signal> in, int block)
    : host (plugin), inputs (std::move (in)), blockSize (block)
{
    // The channel count is the larger of the given signals and the plug-in's buffer channels;
    // missing channels are filled with silence of the same length.
    const int channels = std::max ((int) inputs.size(), plugin.bufferChannels());
    // The length comes from the first input; with no inputs it is 0 and the stream is finished at
    // once.
    length = inputs.empty() ? 0 : (int) inputs[0].size();
    inputs.resize ((size_t) channels, Signal ((size_t) length, 0.0f));
    outputs.assign ((size_t) channels, Signal ((size_t) length, 0.0f));
    // The work buffer is sized once to a full block; every step reuses it.
    buffer.setSize (channels, blockSize);
}

void Stream::step()
{
    // The last block may be short: a 1000-sample signal in 512-sample blocks runs as 512 then 488.
    const int n = std::min (blockSize, length - done);
    if (n <= 0)
        return;

    // A view over the first n samples of each channel of the work buffer, so the plug-in is handed
    // exactly n samples.
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, inputs[(size_t) ch].data() + done, n);
    host.process (block);
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        std::copy (block.getReadPointer (ch), block.getReadPointer (ch) + n, outputs[(size_t) ch].begin() + done);
    done += n;
}

void Stream::runToEnd()
{
    while (! finished())
        step();
}

void runInLockstep (std::initializer_list<Stream*> streams)
{
    // Only the first stream's end stops the loop; any stream that finished earlier just returns at
    // once from step.
    while (! (*streams.begin())->finished())
        for (auto* stream : streams)
            stream->step();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> pluginXmlOf (const juce::MemoryBlock& hostState)
{
    // The host state is XML stored in the framework's binary form, with the component state held
    // base64-encoded in its IComponent child. Each failed step returns null.
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr)
        return nullptr;
    auto* component = head->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;

    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    // the wrapper appends its own private data after the plug-in's container, which says how long it is
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

juce::MemoryBlock hostStateWith (const juce::XmlElement& pluginXml)
{
    // Builds a host state holding only the IComponent element, so nothing else from a saved host
    // state is carried over.
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (pluginXml, componentState);

    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    return hostState;
}
} // namespace kv3host

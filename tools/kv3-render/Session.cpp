#include "Session.h"

#include "Failure.h"

namespace kv3render
{
/** One instance with where its audio comes from and goes to. */
struct SessionTrack
{
    HostedPlugin* plugin = nullptr;
    const juce::AudioBuffer<float>* main = nullptr;
    const juce::AudioBuffer<float>* sidechain = nullptr;
    juce::AudioBuffer<float>* output = nullptr; // main channels land here at their render position
    juce::AudioBuffer<float> work;
};

namespace
{
    // normalised values of the two-way choices
    constexpr float kickRole = 0.0f, bassRole = 1.0f, off = 0.0f, on = 1.0f;

    // a Kick instance follows its group's learn request for at most this long
    constexpr double groupLearnSeconds = 8.0;
    // a pass needs this much audio above -60 dB before it can complete
    constexpr double learnPassSeconds = 5.0;

    /** Copies [start, start + n) of source into channels firstChannel.. of work; past the end is silence. */
    void copyInput (const juce::AudioBuffer<float>& source, int start, juce::AudioBuffer<float>& work,
                    int firstChannel, int channels, int n)
    {
        const int available = juce::jlimit (0, n, source.getNumSamples() - start);
        if (available <= 0)
            return;
        for (int ch = 0; ch < channels; ++ch)
            work.copyFrom (firstChannel + ch, 0, source, std::min (ch, source.getNumChannels() - 1), start, available);
    }

    void processTrack (SessionTrack& t, int start, int n)
    {
        const int mainChannels = t.plugin->mainChannels();
        t.work.setSize (t.plugin->bufferChannels(), n, false, false, true);
        t.work.clear();
        if (t.main != nullptr)
            copyInput (*t.main, start, t.work, 0, mainChannels, n);
        if (t.sidechain != nullptr)
            copyInput (*t.sidechain, start, t.work, mainChannels, t.plugin->totalInputChannels() - mainChannels, n);

        t.plugin->process (t.work, start);

        if (t.output != nullptr)
            for (int ch = 0; ch < t.output->getNumChannels(); ++ch)
                t.output->copyFrom (ch, start, t.work, ch, 0, n);
    }

    /** The part of a render that lines up with the input: the first latency samples are the delay. */
    juce::AudioBuffer<float> compensated (const juce::AudioBuffer<float>& rendered, int latency, int length)
    {
        juce::AudioBuffer<float> out (rendered.getNumChannels(), length);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, 0, rendered, ch, latency, length);
        return out;
    }
} // namespace

int Material::length() const
{
    return std::max (bass.getNumSamples(), key != KeySource::none ? kick.getNumSamples() : 0);
}

Session::Session (PluginLoader& loaderIn, const Material& materialIn, const SessionSetup& setup)
    : loader (loaderIn), material (materialIn), blockSize (setup.blockSize)
{
    const int sidechainChannels = material.key == KeySource::sidechain ? material.kick.getNumChannels() : 0;
    if (material.key == KeySource::kickInstance)
        kick = createPlugin ("Kick", material.kick.getNumChannels(), 0);
    bass = createPlugin ("Bass", material.bass.getNumChannels(), sidechainChannels);
    applySettings (setup);
}

Session::~Session() = default;

std::unique_ptr<HostedPlugin> Session::createPlugin (const juce::String& label, int mainChannels, int sidechainChannels)
{
    auto plugin = std::make_unique<HostedPlugin> (loader.createInstance (material.sampleRate, blockSize), label);
    plugin->setChannelLayout (mainChannels, sidechainChannels);
    return plugin;
}

void Session::applySettings (const SessionSetup& setup)
{
    if (! setup.kickState.isEmpty() && kick != nullptr)
        kick->setPluginState (setup.kickState);
    if (! setup.bassState.isEmpty())
        bass->setPluginState (setup.bassState);

    for (const auto& s : setup.settings)
    {
        if (s.id == "role")
            throw Failure ("role is chosen by the tool: Kick for --kick, Bass for --bass");
        if (s.id == "learn")
            throw Failure ("use --learn for a learn pass");
        bass->setParameter (s.id, s.value);
    }
    bass->setParameterNormalised ("role", bassRole);
    bass->setParameterNormalised ("learn", off);

    if (kick != nullptr)
    {
        kick->setParameterNormalised ("role", kickRole);
        kick->setParameterNormalised ("learn", off);
        kick->setParameterNormalised ("group", bass->getParameterNormalised ("group"));
    }
}

std::vector<SessionTrack> Session::liveTracks()
{
    std::vector<SessionTrack> tracks (kick != nullptr ? 2 : 1);
    if (kick != nullptr)
    {
        tracks.front().plugin = kick.get();
        tracks.front().main = &material.kick;
    }
    auto& b = tracks.back();
    b.plugin = bass.get();
    b.main = &material.bass;
    b.sidechain = material.key == KeySource::sidechain ? &material.kick : nullptr;
    return tracks;
}

void Session::startFromTop (const std::vector<SessionTrack>& tracks)
{
    for (const auto& t : tracks)
    {
        // one silent block hands the queued parameter changes over, so that the second prepare starts
        // with them in place and the host reads the latency that goes with the role
        t.plugin->prepare (material.sampleRate, blockSize);
        juce::AudioBuffer<float> silence (t.plugin->bufferChannels(), blockSize);
        silence.clear();
        t.plugin->processStopped (silence);
        t.plugin->prepare (material.sampleRate, blockSize);
    }
}

void Session::runBlocks (std::vector<SessionTrack>& tracks, int total, const ProgressCallback& progress)
{
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        for (auto& t : tracks)
            processTrack (t, start, n);
        if (progress)
            progress ((double) (start + n) / total);
    }
}

bool Session::bassLearnCompleted (const LearnedValues& before, int position)
{
    // the pass stores its results in the block it completes; the state shows them
    return position >= (int) (learnPassSeconds * material.sampleRate) && bass->learnedValues() != before;
}

LearnOutcome Session::learn (const ProgressCallback& progress)
{
    auto tracks = liveTracks();
    startFromTop (tracks);
    const auto before = bass->learnedValues();
    bass->setParameterNormalised ("learn", on);

    LearnOutcome outcome;
    outcome.ran = true;
    const int length = material.length();
    const int kickRequestEnd = kick != nullptr ? (int) (groupLearnSeconds * material.sampleRate) + 2 * blockSize : 0;
    int position = 0;
    while (position < length && ! (outcome.bassCompleted && position >= kickRequestEnd))
    {
        const int n = std::min (blockSize, length - position);
        for (auto& t : tracks)
            processTrack (t, position, n);
        position += n;

        if (! outcome.bassCompleted && bassLearnCompleted (before, position))
        {
            // what the editor does when it sees the result; without one no parameter changes
            outcome.bassCompleted = true;
            bass->setParameterNormalised ("learn", off);
        }
        if (progress)
            progress ((double) position / length);
    }
    bass->setParameterNormalised ("learn", off);
    if (progress)
        progress (1.0);
    outcome.seconds = position / material.sampleRate;
    return outcome;
}

std::unique_ptr<HostedPlugin> Session::createBassWithoutDucking()
{
    auto reference = createPlugin ("Bass (dyn_on off)", bass->mainChannels(), bass->totalInputChannels() - bass->mainChannels());
    reference->setPluginState (bass->getPluginState());
    reference->setParameterNormalised ("dyn_on", off);
    reference->setParameterNormalised ("learn", off);
    return reference;
}

void Session::playThrough (std::vector<SessionTrack>& tracks, const ProgressCallback& progress)
{
    const int length = material.length();
    int total = length;
    for (auto& t : tracks)
        total = std::max (total, length + t.plugin->latencySamples());

    // kept from pass to pass (every sample is written again), so that repeated passes such as the
    // benchmark's measure the plug-ins rather than fresh pages of memory
    renderBuffers.resize (std::max (renderBuffers.size(), tracks.size()));
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        renderBuffers[i].setSize (tracks[i].plugin->mainChannels(), total, false, false, true);
        tracks[i].output = &renderBuffers[i];
    }
    runBlocks (tracks, total, progress);
}

void Session::play()
{
    auto tracks = liveTracks();
    startFromTop (tracks);
    playThrough (tracks, {});
}

Renders Session::render (bool withReference, const ProgressCallback& progress)
{
    auto tracks = liveTracks();
    startFromTop (tracks);

    // created after the start so that it copies the Bass instance's state with every setting in place
    std::unique_ptr<HostedPlugin> reference;
    if (withReference)
    {
        reference = createBassWithoutDucking();
        tracks.push_back (liveTracks().back());
        tracks.back().plugin = reference.get();
        startFromTop ({ tracks.back() });
    }

    playThrough (tracks, progress);

    const int length = material.length();
    const auto& rendered = renderBuffers;
    Renders r;
    r.latency = bass->latencySamples();
    size_t index = 0;
    if (kick != nullptr)
        r.kick = compensated (rendered[index++], kick->latencySamples(), length);
    r.bass = compensated (rendered[index++], bass->latencySamples(), length);
    if (reference != nullptr)
        r.bassWithoutDucking = compensated (rendered[index], reference->latencySamples(), length);
    return r;
}
} // namespace kv3render

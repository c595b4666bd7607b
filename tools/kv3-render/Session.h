#pragma once

#include "HostedPlugin.h"
#include "Options.h"

#include <functional>
#include <memory>

namespace kv3render
{
/** Where the Bass instance's ducking key comes from. */
enum class KeySource { none, kickInstance, sidechain };

/** The audio a session plays: the bass stem and, unless the key source is none, the kick stem. */
struct Material
{
    juce::AudioBuffer<float> bass, kick;
    double sampleRate = 44100.0;
    KeySource key = KeySource::none;

    int length() const;
    double seconds() const { return length() / sampleRate; }
};

struct SessionSetup
{
    int blockSize = 512;
    std::vector<ParameterSetting> settings; // applied to the Bass instance in order
    juce::MemoryBlock bassState, kickState; // empty: the instance starts at its defaults
};

struct LearnOutcome
{
    bool ran = false;
    bool bassCompleted = false;
    double seconds = 0.0; // of material the pass ran over
};

/** A render's audio, latency compensated: each buffer holds the material's length. */
struct Renders
{
    juce::AudioBuffer<float> bass, kick, bassWithoutDucking;
    int latency = 0;
};

struct SessionTrack;
using ProgressCallback = std::function<void (double fraction)>;

/** The instances of one render, as a host with a kick track and a bass track holds them: a Kick
    instance (when the key comes from one) and a Bass instance in one group, processed block by block
    in lockstep, Kick first so that the Bass instance sees the kick of the same block. */
class Session
{
public:
    Session (PluginLoader& loader, const Material& material, const SessionSetup& setup);
    ~Session();

    /** A learn pass from the start of the material, ending once the Bass instance has stored its
        results and the Kick instances' group request has run out (or the material ends). */
    LearnOutcome learn (const ProgressCallback& progress);

    /** Renders the material from the start. With a reference, a second Bass instance with the same
        state but dyn_on off runs alongside, so that the ducking can be measured from the audio. */
    Renders render (bool withReference, const ProgressCallback& progress);

    /** The material through the instances from the start, as a host plays it, keeping nothing. */
    void play();

    HostedPlugin& bassPlugin() { return *bass; }
    HostedPlugin* kickPlugin() { return kick.get(); }

private:
    std::unique_ptr<HostedPlugin> createPlugin (const juce::String& label, int mainChannels, int sidechainChannels);
    std::unique_ptr<HostedPlugin> createBassWithoutDucking();
    void applySettings (const SessionSetup& setup);
    void startFromTop (const std::vector<SessionTrack>& tracks);
    std::vector<SessionTrack> liveTracks();
    void runBlocks (std::vector<SessionTrack>& tracks, int total, const ProgressCallback& progress);
    void playThrough (std::vector<SessionTrack>& tracks, const ProgressCallback& progress);
    bool bassLearnCompleted (const LearnedValues& before, int position);

    PluginLoader& loader;
    const Material& material;
    const int blockSize;
    std::unique_ptr<HostedPlugin> kick, bass;
    std::vector<juce::AudioBuffer<float>> renderBuffers;
};
} // namespace kv3render

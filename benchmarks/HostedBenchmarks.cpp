// Cost of the built VST3 as a host sees it: the bundle loaded through the framework's VST3 hosting,
// so that both sides of the VST3 wrapper are in the figure. Stereo 48 kHz, 512-sample blocks.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void reportRealTimeShare (benchmark::State& state)
{
    state.counters["ns_per_sample"] = benchmark::Counter ((double) block * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter ((double) block / rate / 100.0,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Main input and side chain, cycled block by block. */
struct HostedStream
{
    HostedStream (kv3host::HostedPlugin& p, bool withSidechain)
        : plugin (p), buffer (p.bufferChannels(), block), sidechain (withSidechain)
    {
        const int length = block * 94;
        bass = kv3test::sine (70.0, rate, length, 0.4f);
        kick = kv3test::kickTrain (60.0, rate, length, 24000, 0.8f);
    }

    void step()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const bool key = ch >= 2;
            if (key && ! sidechain)
                buffer.clear (ch, 0, block);
            else
                buffer.copyFrom (ch, 0, (key ? kick : bass).data() + position, block);
        }
        plugin.process (buffer);
        position = (position + block) % (bass.size() - block);
    }

    kv3host::HostedPlugin& plugin;
    juce::AudioBuffer<float> buffer;
    std::vector<float> bass, kick;
    size_t position = 0;
    bool sidechain;
};

/** A Bass instance ducking under a kick on its side chain (threshold -30 dB, sub-cut on), as an outside
    host runs it. Arg 0 feeds the side chain silence instead, so the ducking filters idle. */
void HostedBassSideChainDucking (benchmark::State& state)
{
    kv3host::HostedPlugin plugin;
    plugin.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    plugin.set ({ { "role", 1.0f }, { "dyn_on", 1.0f }, { "dyn_thresh", -30.0f }, { "hpf_on", 1.0f }, { "hpf_freq", 35.0f } });
    plugin.prepare (rate, block);
    HostedStream stream (plugin, state.range (0) != 0);
    for (int i = 0; i < 20; ++i)
        stream.step();
    for (auto _ : state)
        stream.step();
    reportRealTimeShare (state);
}

/** The same instance bypassed by the host: the wrapper's own cost per block and the bypass delay line. */
void HostedBassBypassed (benchmark::State& state)
{
    kv3host::HostedPlugin plugin;
    plugin.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    plugin.prepare (rate, block);
    juce::AudioBuffer<float> buffer (plugin.bufferChannels(), block);
    const auto bass = kv3test::sine (70.0, rate, block, 0.4f);
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, bass.data(), block);
        plugin.processBypassed (buffer);
    }
    reportRealTimeShare (state);
}
} // namespace

BENCHMARK (HostedBassSideChainDucking)->Arg (1)->Arg (0);
BENCHMARK (HostedBassBypassed);

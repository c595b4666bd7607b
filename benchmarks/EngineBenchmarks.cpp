// Cost of the signal engine per block: nanoseconds per sample and share of one core in real time
// for a stereo 48 kHz stream in 512-sample blocks.

#include "engine/CeilingStage.h"
#include "link/LearnAnalyser.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void reportRealTimeShare (benchmark::State& state, int samplesPerIteration)
{
    const double audioSeconds = (double) samplesPerIteration / rate;
    state.counters["ns_per_sample"] = benchmark::Counter ((double) samplesPerIteration * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter (audioSeconds / 100.0,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Stream
{
    explicit Stream (double frequency, float amplitude, int channels = 2)
        : buffer (channels, block), signal (kv3test::sine (frequency, rate, block * 94, amplitude))
    {
    }

    juce::AudioBuffer<float>& next()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, signal.data() + position, block);
        position = (position + block) % (signal.size() - block);
        return buffer;
    }

    juce::AudioBuffer<float> buffer;
    std::vector<float> signal;
    size_t position = 0;
};

/** A playing transport that one instance reads and the benchmark moves on by a block at a time. */
struct RunningTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);
        return info;
    }

    juce::int64 position = 0;
};

void allStagesOn (kv3test::ProcessorHarness& h)
{
    h.set ("gravity", 8.0f);
    h.set ("pivot", 90.0f);
    h.set ("hpf_on", 1.0f);
    h.set ("hpf_freq", 35.0f);
    h.set ("dyn_on", 1.0f);
    h.set ("dyn_thresh", -30.0f);
    h.set ("autogain", 1.0f);
    h.set ("tp_safe", 1.0f);
    auto& learned = h.processor.getLearnedValues();
    learned.agLearned = true;
    learned.agKick = 0.5f;
    learned.agRmsDb = -20.0f;
    for (auto& band : learned.agBands)
        band = 1.0f;
}

/** Times one instance's blocks on a steady tone. */
void timeBlocks (benchmark::State& state, kv3test::ProcessorHarness& instance, Stream& input)
{
    juce::MidiBuffer midi;
    for (auto _ : state)
        instance.processor.processBlock (input.next(), midi);
    reportRealTimeShare (state, block);
}

void BassChainAllStagesNoKick (benchmark::State& state)
{
    kv3test::ProcessorHarness bass (rate, block);
    allStagesOn (bass);
    // Arg 0 switches the clipper off (the oversampler still runs): this isolates the clipper's share
    bass.set ("tp_safe", state.range (0) != 0 ? 1.0f : 0.0f);
    bass.prepare();
    Stream input (70.0, 0.4f);
    timeBlocks (state, bass, input);
}

/** Arg 0: no transport, the key taken block by block; 1: on a playing timeline, the key read step by
    step; 2: on the timeline with the look-ahead (the bass delayed by a block). */
void BassChainDuckingUnderLinkedKick (benchmark::State& state)
{
    kv3test::ProcessorHarness bass (rate, block), kick (rate, block);
    kick.set ("role", 0.0f);
    kick.prepare();
    allStagesOn (bass);
    bass.set ("link_lookahead", state.range (0) == 2 ? 1.0f : 0.0f);
    bass.prepare();
    RunningTransport transport;
    if (state.range (0) != 0)
    {
        kick.processor.setPlayHead (&transport);
        bass.processor.setPlayHead (&transport);
    }
    Stream kickInput (60.0, 0.8f, 2), bassInput (70.0, 0.4f);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        kick.processor.processBlock (kickInput.next(), midi);
    for (auto _ : state)
    {
        // the Kick goes on publishing, outside the timing, or its slot goes stale and nothing ducks
        state.PauseTiming();
        kick.processor.processBlock (kickInput.next(), midi);
        state.ResumeTiming();
        bass.processor.processBlock (bassInput.next(), midi);
        transport.position += block;
    }
    reportRealTimeShare (state, block);
    state.counters["duck_depth_db"] = bass.processor.getDisplayFeed().duckDepthDb.get();
}

/** The hosted side-chain case of HostedBenchmarks in-process: the difference is the wrapper's share.
    Argument 1 listens to the delta (what the ducking removes). */
void BassChainSideChainDucking (benchmark::State& state)
{
    kv3test::ProcessorHarness bass (rate, block, 2, 2);
    bass.set ("dyn_on", 1.0f);
    bass.set ("delta", (float) state.range (0));
    bass.set ("dyn_thresh", -30.0f);
    bass.set ("hpf_on", 1.0f);
    bass.set ("hpf_freq", 35.0f);
    bass.prepare();
    const auto tone = kv3test::sine (70.0, rate, block * 94, 0.4f);
    const auto kick = kv3test::kickTrain (60.0, rate, block * 94, 24000, 0.8f);
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    size_t position = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, (ch < 2 ? tone : kick).data() + position, block);
        bass.processor.processBlock (buffer, midi);
        position = (position + block) % (tone.size() - block);
    }
    reportRealTimeShare (state, block);
}

void KickAndDuckedBassPair (benchmark::State& state)
{
    kv3test::ProcessorHarness bass (rate, block), kick (rate, block);
    kick.set ("role", 0.0f);
    kick.prepare();
    allStagesOn (bass);
    bass.prepare();
    // a real kick pattern, so the ducking law redesigns its filters as the envelope moves
    Stream kickInput (60.0, 0.8f, 2), bassInput (70.0, 0.4f);
    kickInput.signal = kv3test::kickTrain (60.0, rate, block * 94, 24000, 0.8f);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        kick.processor.processBlock (kickInput.next(), midi);
        bass.processor.processBlock (bassInput.next(), midi);
    }
    reportRealTimeShare (state, block);
}

void BassChainWithEditorOpen (benchmark::State& state)
{
    kv3test::ProcessorHarness bass (rate, block);
    allStagesOn (bass);
    bass.prepare();
    bass.processor.setEditorOpen (true);
    Stream input (70.0, 0.4f);
    timeBlocks (state, bass, input);
}

/** Arg 1: with a playing transport, publishing its key on the timeline as well. */
void KickInstance (benchmark::State& state)
{
    kv3test::ProcessorHarness kick (rate, block);
    kick.set ("role", 0.0f);
    kick.prepare();
    // the position stays put: the ring's writes cost the same wherever they land
    RunningTransport transport;
    if (state.range (0) != 0)
        kick.processor.setPlayHead (&transport);
    Stream input (60.0, 0.8f);
    timeBlocks (state, kick, input);
}

void CeilingOversamplerOnly (benchmark::State& state)
{
    kv3::CeilingStage ceiling;
    ceiling.prepare (2, block);
    // Arg 0: the oversampler alone (clipper off); Arg 1: a hot signal bent by the clipper
    const bool clipping = state.range (0) != 0;
    Stream input (70.0, clipping ? 1.2f : 0.4f);
    for (auto _ : state)
        ceiling.process (input.next(), 2, block, clipping, -0.5f);
    reportRealTimeShare (state, block);
}

void AnalyserFeed (benchmark::State& state)
{
    kv3::LearnAnalyser analyser;
    analyser.setSampleRate ((float) rate);
    analyser.start();
    const auto x = kv3test::sine (60.0, rate, block, 0.5f);
    for (auto _ : state)
        analyser.feed (x.data(), x.data(), block, state.range (0) != 0, 0.5f);
    reportRealTimeShare (state, block);
}

void SpectrumTransformOfOneFrame (benchmark::State& state)
{
    kv3::SpectrumTransform transform;
    std::vector<float> work (2 * kv3::SpectrumTransform::size);
    const auto x = kv3test::sine (60.0, rate, kv3::SpectrumTransform::size, 0.5f);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), work.begin());
        transform.magnitudes (work.data());
        benchmark::DoNotOptimize (work.data());
    }
    state.SetLabel (kv3::SpectrumTransform::backendName());
}

void FrameworkFftOfOneFrame (benchmark::State& state)
{
    juce::dsp::FFT fft (kv3::SpectrumTransform::order);
    std::vector<float> work (2 * kv3::SpectrumTransform::size);
    const auto x = kv3test::sine (60.0, rate, kv3::SpectrumTransform::size, 0.5f);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), work.begin());
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}
} // namespace

BENCHMARK (BassChainAllStagesNoKick)->Arg (1)->Arg (0);
BENCHMARK (BassChainDuckingUnderLinkedKick)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (BassChainSideChainDucking)->Arg (0)->Arg (1);
BENCHMARK (KickAndDuckedBassPair);
BENCHMARK (BassChainWithEditorOpen);
BENCHMARK (KickInstance)->Arg (0)->Arg (1);
BENCHMARK (CeilingOversamplerOnly)->Arg (0)->Arg (1);
BENCHMARK (AnalyserFeed)->Arg (0)->Arg (1);
BENCHMARK (SpectrumTransformOfOneFrame);
BENCHMARK (FrameworkFftOfOneFrame);

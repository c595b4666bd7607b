// What validators and picky hosts do: odd block sizes, sample rates, re-preparing, allocation
// checks, state read-back, automation from another thread, toggling the side chain.

#include "support/AllocationCounter.h"
#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace kv3host;
using namespace kv3test;

namespace
{
using Set = juce::AudioChannelSet;

bool clean (const std::vector<Signal>& channels)
{
    for (const auto& x : channels)
        if (! allFiniteAndNormal (x.data(), (int) x.size()))
            return false;
    return true;
}

/** Bass, then a stretch of silence in which filters ring down toward denormal levels. */
Signal bassThenSilence (double rate, int seconds)
{
    auto bass = mix (sine (55.0, rate, (int) rate * seconds, 0.4f), sine (165.0, rate, (int) rate * seconds, 0.2f));
    bass.resize ((size_t) (rate * (seconds + 1)), 0.0f);
    return bass;
}

/** Every stage of the Bass chain at work. */
void setBusyBass (HostedPlugin& plugin)
{
    plugin.set ({ { "gravity", 9.0f }, { "pivot", 120.0f }, { "slope", 1.1f }, { "hpf_on", 1.0f }, { "hpf_freq", 45.0f },
                  { "dyn_on", 1.0f }, { "dyn_thresh", -30.0f }, { "sc_ratio", 6.0f }, { "autogain", 1.0f },
                  { "gain", 3.0f }, { "volume", -2.0f }, { "tp_safe", 1.0f }, { "tp_ceiling", -1.0f } });
}

double toneGainDb (const Signal& out, const Signal& in, double frequency, double rate, int start, int length)
{
    return toDb (magnitudeAt (out, frequency, rate, start, length) / magnitudeAt (in, frequency, rate, start, length));
}
} // namespace

//==============================================================================
TEST (HostedBlocks, OfAnySizeUpToThePreparedOneAreAllProcessed)
{
    // With static settings, unity gain (no gain ramp) and no ducking the chain is time-invariant, so
    // however the host cuts the stream into blocks (empty ones included) the output must be the one
    // of regular blocks.
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;
    const Signal left = mix (whiteNoise (40000, 11, 0.3f), sine (70.0, rate, 40000, 0.5f));
    const Signal right = whiteNoise (40000, 12, 0.5f);

    auto configure = [&] (HostedPlugin& plugin) {
        plugin.set ({ { "gravity", 10.0f }, { "pivot", 150.0f }, { "hpf_on", 1.0f }, { "hpf_freq", 60.0f },
                      { "autogain", 0.0f }, { "tp_safe", 1.0f }, { "tp_ceiling", -0.5f } });
        plugin.prepare (rate, prepared);
    };

    HostedPlugin reference;
    configure (reference);
    const auto expected = reference.run ({ left, right });

    HostedPlugin plugin;
    configure (plugin);
    const int sizes[] = { 0, 1, 7, 0, 33, 511, 512, 1, 127, 0, 300, 2, 509, 31 };
    std::vector<Signal> out (2);
    juce::AudioBuffer<float> storage (2, prepared);
    for (int start = 0, k = 0; start < (int) left.size(); ++k)
    {
        const int n = std::min (sizes[k % std::size (sizes)], (int) left.size() - start);
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, n);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);
        plugin.process (buffer);
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n);
        start += n;
    }

    ASSERT_EQ (out[0].size(), left.size());
    EXPECT_TRUE (clean (out));
    for (int ch = 0; ch < 2; ++ch)
    {
        float worst = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::abs (out[(size_t) ch][i] - expected[(size_t) ch][i]) > worst)
            {
                worst = std::abs (out[(size_t) ch][i] - expected[(size_t) ch][i]);
                where = i;
            }
        EXPECT_LT (worst, 1e-5f) << "channel " << ch << " at sample " << where;
    }
}

//==============================================================================
class HostedSampleRates : public testing::TestWithParam<double>
{
};

TEST_P (HostedSampleRates, KeepTheTiltLatencyAndCleanOutput)
{
    const double rate = GetParam();
    HostedPlugin plugin;
    ASSERT_TRUE (plugin.setLayout (Set::stereo(), Set::stereo()));
    plugin.set ({ { "gravity", 12.0f }, { "pivot", 100.0f }, { "autogain", 0.0f }, { "tp_safe", 0.0f } });
    plugin.prepare (rate, 1024);
    EXPECT_EQ (plugin.latencyOnceSettled (4), 4) << "the oversampler's delay does not depend on the rate";

    // tilt of +12 dB: -6 dB far below the pivot, +6 dB far above (the single-precision shelves drift
    // by about a tenth of a dB at 20 Hz when the rate is 192 kHz)
    const int length = (int) rate;
    const Signal low = sine (20.0, rate, length, 0.1f), high = sine (2000.0, rate, length, 0.1f);
    const auto out = plugin.run ({ mix (low, high), mix (low, high) });
    const int start = length / 2, window = (int) (rate / 10);
    EXPECT_NEAR (toneGainDb (out[0], low, 20.0, rate, start, window), -6.0, 0.2);
    EXPECT_NEAR (toneGainDb (out[0], high, 2000.0, rate, start, window), 6.0, 0.2);

    // everything on, a kick on the side chain, then silence
    HostedPlugin busy;
    ASSERT_TRUE (busy.setLayout (Set::stereo(), Set::stereo()));
    setBusyBass (busy);
    busy.prepare (rate, 1024);
    const auto bass = bassThenSilence (rate, 1);
    auto kick = kickTrain (60.0, rate, (int) bass.size() - (int) rate, (int) rate / 4, 0.8f);
    kick.resize (bass.size(), 0.0f);
    EXPECT_TRUE (clean (busy.run ({ bass, bass, kick, kick })));
}

INSTANTIATE_TEST_SUITE_P (Rates, HostedSampleRates, testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& test) { return std::to_string ((int) test.param); });

//==============================================================================
TEST (HostedPrepare, AgainWithoutReleaseStartsAfresh)
{
    // A second prepare with another rate and block size must leave nothing of the first behind: the
    // output then equals that of an instance prepared only once.
    const Signal in = bassThenSilence (96000.0, 1);
    auto configure = [] (HostedPlugin& plugin) {
        plugin.set ({ { "gravity", -8.0f }, { "pivot", 80.0f }, { "hpf_on", 1.0f }, { "hpf_freq", 30.0f },
                      { "autogain", 0.0f }, { "tp_safe", 1.0f } });
    };

    HostedPlugin fresh;
    configure (fresh);
    fresh.prepare (96000.0, 256);
    const auto expected = fresh.run ({ in, in });

    HostedPlugin plugin;
    configure (plugin);
    plugin.prepare (48000.0, 512);
    plugin.run ({ bassThenSilence (48000.0, 1), whiteNoise (96000, 5, 0.9f) });
    plugin.prepare (96000.0, 256);
    EXPECT_EQ (plugin.latencyOnceSettled (4), 4);
    const auto out = plugin.run ({ in, in });

    EXPECT_TRUE (clean (out));
    for (int ch = 0; ch < 2; ++ch)
    {
        float worst = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, std::abs (out[(size_t) ch][i] - expected[(size_t) ch][i]));
        EXPECT_LT (worst, 1e-6f) << "channel " << ch;
    }
}

//==============================================================================
TEST (HostedAllocations, AreSeenWhenThePluginMakesThem)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "a sanitizer build keeps its own allocator";
    // The counter is only worth trusting if it sees the plug-in's own allocations (prepareToPlay
    // sizes its buffers and builds the oversampler).
    HostedPlugin plugin;
    AllocationScope scope;
    plugin.prepare (48000.0, 512);
    EXPECT_GT (scope.countByPluginCode(), 0) << scope.describe();
}

TEST (HostedAllocations, NeverHappenInTheProcessingOfEitherRole)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "a sanitizer build keeps its own allocator";
    // Only allocations with the plug-in's own code on the stack count: the framework's VST3 layers
    // in the same module and on the host side are not the plug-in's to fix.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    HostedPlugin kick, bass;
    kick.set ({ { "role", 0.0f }, { "group", 2.0f }, { "learn", 1.0f } });
    kick.prepare (rate, blockSize);
    ASSERT_TRUE (bass.setLayout (Set::stereo(), Set::stereo()));
    setBusyBass (bass);
    bass.set ({ { "group", 2.0f }, { "learn", 1.0f } });
    bass.prepare (rate, blockSize);

    // long enough for the learn passes to finish (about five seconds of signal)
    const int length = (int) rate * 7;
    const Signal kickSignal = kickTrain (60.0, rate, length, (int) rate / 2, 0.7f);
    const Signal bassSignal = bassThenSilence (rate, 6);
    juce::AudioBuffer<float> kickBuffer (kick.bufferChannels(), blockSize), bassBuffer (bass.bufferChannels(), blockSize);
    ASSERT_EQ (bassBuffer.getNumChannels(), 4);

    int allocations = 0;
    std::string stacks;
    bool outputClean = true;
    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int ch = 0; ch < kickBuffer.getNumChannels(); ++ch)
            kickBuffer.copyFrom (ch, 0, kickSignal.data() + start, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            bassBuffer.copyFrom (ch, 0, bassSignal.data() + start, blockSize);
        // the side chain carries the kick for the first half only, so that the group key takes over
        for (int ch = 2; ch < 4; ++ch)
            bassBuffer.copyFrom (ch, 0, kickSignal.data() + start, blockSize, start < length / 2 ? 1.0f : 0.0f);

        AllocationScope scope;
        kick.process (kickBuffer);
        bass.process (bassBuffer);
        const int own = scope.countByPluginCode();
        if (own > 0 && allocations == 0)
            stacks = scope.describe();
        allocations += own;
        outputClean = outputClean && allFiniteAndNormal (bassBuffer.getReadPointer (0), blockSize)
                   && allFiniteAndNormal (bassBuffer.getReadPointer (1), blockSize);
    }

    EXPECT_EQ (allocations, 0) << stacks;
    EXPECT_TRUE (outputClean);

    // both learn passes ended inside the counted blocks
    EXPECT_EQ (pluginXmlOf (bass.saveState())->getIntAttribute ("agLearned"), 1);
    EXPECT_NE (pluginXmlOf (kick.saveState())->getDoubleAttribute ("detectHz"), 150.0);
}

//==============================================================================
TEST (HostedStateReadBack, IsByteIdenticalToWhatWasSet)
{
    juce::MemoryBlock first;
    {
        HostedPlugin source;
        source.set ({ { "gravity", 13.37f }, { "pivot", 433.3f }, { "slope", 0.33f }, { "group", 4.0f },
                      { "dyn_thresh", -41.1f }, { "sc_focus", 0.77f }, { "drive_algo", 2.0f }, { "tp_safe", 0.0f } });
        auto xml = pluginXmlOf (source.saveState());
        ASSERT_NE (xml, nullptr);
        // values whose text forms are awkward: long fractions and small exponents
        xml->setAttribute ("detectHz", 87.123456789);
        xml->setAttribute ("phasePolarity", -1.0);
        xml->setAttribute ("agLearned", 1);
        xml->setAttribute ("agRmsDb", -31.41592653589793);
        xml->setAttribute ("agKick", 0.1);
        xml->setAttribute ("agBands", "1.5e-05 0.333333 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 123457");
        source.loadState (hostStateWith (*xml));
        first = source.saveState();
    }

    HostedPlugin plugin;
    plugin.loadState (first);
    const auto second = plugin.saveState();
    EXPECT_TRUE (second == first) << second.toString() << "\nversus\n" << first.toString();

    plugin.loadState (second);
    EXPECT_TRUE (plugin.saveState() == second);
}

//==============================================================================
TEST (HostedAutomation, FromAnotherThreadWhileAudioRunsKeepsTheOutputClean)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    HostedPlugin plugin;
    ASSERT_TRUE (plugin.setLayout (Set::stereo(), Set::stereo()));
    setBusyBass (plugin);
    plugin.prepare (rate, blockSize);

    const int length = (int) rate * 4;
    const Signal bass = bassThenSilence (rate, 3);
    const Signal kick = kickTrain (58.0, rate, length, 9000, 0.9f);
    juce::AudioBuffer<float> buffer (4, blockSize);

    std::atomic<bool> audioRunning { true };
    std::atomic<int> rounds { 0 };
    std::map<juce::String, float> lastValues;
    std::thread automation ([&] {
        std::mt19937 random (17);
        while (audioRunning.load())
        {
            for (const auto& info : parameterTable())
            {
                if (juce::String (info.id) == "learn")
                    continue;
                // a value on the parameter's own grid, so that the plug-in keeps exactly this value
                const int steps = (int) std::lround ((info.maximum - info.minimum) / info.step);
                const float value = info.minimum + (float) std::uniform_int_distribution<int> (0, steps) (random) * info.step;
                plugin.parameter (info.id).setValue ((value - info.minimum) / (info.maximum - info.minimum));
                lastValues[info.id] = value;
            }
            ++rounds;
            std::this_thread::yield();
        }
    });

    // the whole signal at least once, and on until the other thread has changed everything many times
    bool outputClean = true;
    for (int start = 0, played = 0; played < length || (rounds.load() < 200 && played < 50 * length); start = (start + blockSize) % (length - blockSize))
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, bass.data() + start, blockSize);
        for (int ch = 2; ch < 4; ++ch)
            buffer.copyFrom (ch, 0, kick.data() + start, blockSize);
        plugin.process (buffer);
        outputClean = outputClean && allFiniteAndNormal (buffer.getReadPointer (0), blockSize)
                   && allFiniteAndNormal (buffer.getReadPointer (1), blockSize);
        played += blockSize;
    }
    audioRunning = false;
    automation.join();
    EXPECT_TRUE (outputClean);

    // once the host has handed them over, the plug-in holds the last values that were set
    buffer.clear();
    plugin.process (buffer);
    const auto xml = pluginXmlOf (plugin.saveState());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (lastValues.size(), parameterTable().size() - 1);
    for (const auto& [id, value] : lastValues)
        EXPECT_NEAR (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), value, 1e-3) << id;
}

//==============================================================================
TEST (HostedSidechain, CanBeEnabledAndDisabledBetweenRuns)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int length = (int) rate * 2;
    const Signal bass = sine (60.0, rate, length, 0.3f);
    const Signal kick = kickTrain (60.0, rate, length, length, 0.9f, 10.0);

    HostedPlugin reference;
    reference.set ({ { "autogain", 0.0f }, { "dyn_on", 0.0f } });
    reference.prepare (rate, blockSize);
    const auto undisturbed = reference.run ({ bass, bass })[0];

    HostedPlugin plugin;
    plugin.set ({ { "autogain", 0.0f }, { "dyn_on", 1.0f }, { "dyn_thresh", -20.0f }, { "sc_ratio", 4.0f } });

    // cut at 60 Hz over the second half-second (the key is steady there) against the undisturbed bass
    auto cutDb = [&] (const Signal& out) {
        return -toneGainDb (out, undisturbed, 60.0, rate, (int) rate / 2, (int) rate / 2);
    };

    for (const bool sidechain : { true, false, true })
    {
        SCOPED_TRACE (sidechain ? "side chain enabled" : "side chain disabled");
        plugin.release();
        ASSERT_TRUE (plugin.setLayout (Set::stereo(), sidechain ? Set::stereo() : Set::disabled()));
        plugin.prepare (rate, blockSize);
        ASSERT_EQ (plugin.bufferChannels(), sidechain ? 4 : 2);
        const auto out = sidechain ? plugin.run ({ bass, bass, kick, kick }) : plugin.run ({ bass, bass });
        EXPECT_TRUE (clean (out));
        if (sidechain)
        {
            EXPECT_GT (cutDb (out[0]), 10.0);
        }
        else
        {
            EXPECT_NEAR (cutDb (out[0]), 0.0, 0.1);
        }
    }
}

// The linked key's timing against the side chain's, through the built bundle with a host transport: a
// Kick instance and a Bass instance linked in one group, and beside them a Bass instance keyed by the
// same kick through its side chain (the twin). For every kick the linked bass must dip when the twin
// dips and as deeply, whatever the host's block size and the order (or threads) it runs the tracks in;
// loop jumps and a stopped transport must leave the ducking working.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kv3host;
using namespace kv3test;

namespace
{
constexpr double rate = 48000.0;
constexpr int ms = 48;
constexpr int bassCycle = 800; // one period of the 60 Hz bass: its RMS over a cycle is steady
constexpr int hitLength = 150 * ms;

enum class Order { kickFirst, bassFirst, twoThreads };

/** One host block: where the transport is (or that it is stopped) and how long the block is. */
struct Block
{
    juce::int64 position;
    int n;
    bool playing;
};

/** Blocks of `size` over [from, to) of the timeline, the last one shorter. */
void addBlocks (std::vector<Block>& blocks, juce::int64 from, juce::int64 to, int size, bool playing)
{
    for (auto at = from; at < to; at += size)
        blocks.push_back ({ at, (int) std::min<juce::int64> (size, to - at), playing });
}

/** Kicks of 60 Hz at -10 dBFS peak, 150 ms long, on the timeline. */
Signal kicksAt (const std::vector<int>& onsets, int length)
{
    auto hit = kickTrain (60.0, rate, hitLength, hitLength, 1.0f, 0.1);
    const float scale = std::pow (10.0f, -10.0f / 20.0f) / peakOf (hit);
    Signal out ((size_t) length, 0.0f);
    for (int onset : onsets)
        for (int i = 0; i < hitLength && onset + i < length; ++i)
            out[(size_t) (onset + i)] = scale * hit[(size_t) i];
    return out;
}

/** What the host plays in its blocks, one sample after the other, from material laid out on the timeline. */
Signal streamOf (const Signal& timeline, const std::vector<Block>& blocks)
{
    Signal out;
    for (const auto& b : blocks)
        for (int i = 0; i < b.n; ++i)
            out.push_back (timeline[(size_t) (b.position + i)]);
    return out;
}

struct Outputs
{
    Signal linked, twin; // latency compensated
};

/** A Kick instance and a linked Bass instance in group 2, and the side-chain twin in group 3. */
class LinkedTrio
{
public:
    LinkedTrio (int blockSize, bool lookAhead) : block (blockSize)
    {
        kick.set ({ { "role", 0.0f }, { "group", 2.0f } });
        EXPECT_TRUE (twin.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
        for (auto* bass : { &linked, &twin })
            bass->set ({ { "role", 1.0f }, { "group", bass == &linked ? 2.0f : 3.0f }, { "dyn_on", 1.0f },
                         { "dyn_thresh", -30.0f }, { "sc_ratio", 4.0f }, { "autogain", 0.0f } });
        linked.set ("link_lookahead", lookAhead ? 1.0f : 0.0f);
        for (auto* plugin : { &kick, &linked, &twin })
            plugin->prepare (rate, block);
        kick.setPlayHead (&heads[0]);
        linked.setPlayHead (&heads[1]);
        twin.setPlayHead (&heads[2]);
    }

    Outputs run (const Signal& kickIn, const Signal& bassIn, const std::vector<Block>& blocks, Order order)
    {
        const int twinLatency = twin.latencyOnceSettled (4);
        const int linkedLatency = linked.latencyOnceSettled (twinLatency + (linked.get ("link_lookahead") > 0.5f ? block : 0));
        lookAheadLatency = linkedLatency - twinLatency;

        // the blocks, then silence long enough for the latency to come out
        auto all = blocks;
        addBlocks (all, blocks.back().position + blocks.back().n, blocks.back().position + blocks.back().n + 2 * block, block, blocks.back().playing);
        const auto total = (size_t) (bassIn.size() + 2 * (size_t) block);
        Signal kickStream = kickIn, bassStream = bassIn;
        kickStream.resize (total, 0.0f);
        bassStream.resize (total, 0.0f);
        Signal linkedOut (total), twinOut (total);

        std::vector<int> starts { 0 };
        for (const auto& b : all)
            starts.push_back (starts.back() + b.n);
        auto playKick = [&] (size_t k) { play (kick, heads[0], all[k], kickStream.data() + starts[k], nullptr, nullptr); };
        auto playBasses = [&] (size_t k) {
            play (linked, heads[1], all[k], bassStream.data() + starts[k], nullptr, linkedOut.data() + starts[k]);
            play (twin, heads[2], all[k], bassStream.data() + starts[k], kickStream.data() + starts[k], twinOut.data() + starts[k]);
        };

        if (order == Order::twoThreads)
        {
            CycleBarrier cycle;
            auto track = [&] (const std::function<void (size_t)>& work) {
                for (size_t k = 0; k < all.size(); ++k)
                {
                    work (k);
                    cycle.arriveAndWait();
                }
            };
            std::thread bassThread (track, playBasses);
            track (playKick);
            bassThread.join();
        }
        else
        {
            for (size_t k = 0; k < all.size(); ++k)
            {
                if (order == Order::kickFirst)
                    playKick (k);
                playBasses (k);
                if (order == Order::bassFirst)
                    playKick (k);
            }
        }

        return { compensated (linkedOut, linkedLatency, bassIn.size()), compensated (twinOut, twinLatency, bassIn.size()) };
    }

    int lookAheadLatency = 0;

private:
    static Signal compensated (const Signal& out, int latency, size_t length)
    {
        return Signal (out.begin() + latency, out.begin() + latency + (long) length);
    }

    /** One block through one instance; the side chain, when given, goes to channels 2 and 3. */
    static void play (HostedPlugin& plugin, TimelinePlayHead& head, const Block& b, const float* main,
                      const float* sidechain, float* out)
    {
        if (b.playing)
            head.play (b.position);
        else
            head.stop();
        juce::AudioBuffer<float> buffer (plugin.bufferChannels(), b.n);
        buffer.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (const float* source = ch < 2 ? main : sidechain)
                buffer.copyFrom (ch, 0, source, b.n);
        plugin.process (buffer);
        if (out != nullptr)
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + b.n, out);
    }

    int block;
    TimelinePlayHead heads[3];
    HostedPlugin kick, linked, twin;
};

/** Level (dB) of the bass, as RMS over one of its cycles centred on each sample. */
std::vector<double> levelOverTime (const Signal& x)
{
    std::vector<double> sums (x.size() + 1, 0.0), level (x.size(), -200.0);
    for (size_t i = 0; i < x.size(); ++i)
        sums[i + 1] = sums[i] + (double) x[i] * x[i];
    for (size_t i = bassCycle / 2; i + bassCycle / 2 < x.size(); ++i)
        level[i] = 10.0 * std::log10 (std::max (1e-20, (sums[i + bassCycle / 2] - sums[i - bassCycle / 2]) / bassCycle));
    return level;
}

double rmsDb (const Signal& x, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (std::max (1e-20, sum / length));
}

/** Where the bass first lies 6 dB under its level before the kick, searched from 20 ms before the
    kick's onset; -1 when it never does within 60 ms after it. */
int dipOnset (const std::vector<double>& level, const Signal& x, int kick)
{
    const double before = rmsDb (x, kick - 60 * ms, 2 * bassCycle);
    for (int i = kick - 20 * ms; i < kick + 60 * ms; ++i)
        if (level[(size_t) i] < before - 6.0)
            return i;
    return -1;
}

/** Every kick: the linked dip starts within 1.5 ms of the twin's, and the 60 ms after the kick's
    onset are within 2.5 dB of the twin's. */
void expectLinkedLikeTwin (const Outputs& out, const std::vector<int>& kicks)
{
    const auto linkedLevel = levelOverTime (out.linked), twinLevel = levelOverTime (out.twin);
    for (int kick : kicks)
    {
        SCOPED_TRACE ("kick at " + std::to_string (kick));
        const int twinDip = dipOnset (twinLevel, out.twin, kick), linkedDip = dipOnset (linkedLevel, out.linked, kick);
        ASSERT_GE (twinDip, kick) << "the side chain dips after the kick starts";
        EXPECT_NEAR (linkedDip, twinDip, 1.5 * ms) << "linked dip onset " << (linkedDip - kick) / (double) ms
                                                     << " ms, side chain " << (twinDip - kick) / (double) ms << " ms";
        EXPECT_NEAR (rmsDb (out.linked, kick, 60 * ms), rmsDb (out.twin, kick, 60 * ms), 2.5);
    }
}

// kicks at positions no block size divides, the first 100 ms after the start
const std::vector<int> kickOnsets { 4801, 19207, 33619 };
constexpr int timelineLength = 48000;

struct TimingCase
{
    int block;
    Order order;
    bool lookAhead;
};

std::string nameOf (const TimingCase& c)
{
    const char* order = c.order == Order::kickFirst ? "KickFirst" : c.order == Order::bassFirst ? "BassFirst" : "TwoThreads";
    return std::string (order) + (c.lookAhead ? "LookAhead" : "") + "Block" + std::to_string (c.block);
}

class LinkedTiming : public testing::TestWithParam<TimingCase> {};

std::vector<TimingCase> timingCases()
{
    std::vector<TimingCase> cases;
    for (int block : { 32, 64, 512, 1024, 2048, 4096 })
    {
        // a host that runs the kick track first needs no look-ahead; any other order does
        cases.push_back ({ block, Order::kickFirst, false });
        cases.push_back ({ block, Order::bassFirst, true });
        cases.push_back ({ block, Order::twoThreads, true });
    }
    cases.push_back ({ 1024, Order::kickFirst, true });
    return cases;
}
} // namespace

TEST_P (LinkedTiming, DipsWithTheSideChainAtEveryKick)
{
    const auto c = GetParam();
    std::vector<Block> blocks;
    addBlocks (blocks, 0, timelineLength, c.block, true);
    const auto kick = kicksAt (kickOnsets, timelineLength);
    const auto bass = sine (60.0, rate, timelineLength, 0.25f);

    LinkedTrio trio (c.block, c.lookAhead);
    const auto out = trio.run (kick, bass, blocks, c.order);
    EXPECT_EQ (trio.lookAheadLatency, c.lookAhead ? c.block : 0) << "the look-ahead is reported as latency";
    expectLinkedLikeTwin (out, kickOnsets);
}

INSTANTIATE_TEST_SUITE_P (Hosts, LinkedTiming, testing::ValuesIn (timingCases()),
                          [] (const auto& test) { return nameOf (test.param); });

class LinkedTransport : public testing::TestWithParam<TimingCase> {};

TEST_P (LinkedTransport, LoopJumpsKeepTheKeyOnTheKick)
{
    // the host loops over [3001, 43013) three times, ending each pass with a shorter block at the loop end
    const auto c = GetParam();
    constexpr int loopStart = 3001, loopEnd = 43013;
    std::vector<Block> blocks;
    addBlocks (blocks, 0, loopEnd, c.block, true);
    addBlocks (blocks, loopStart, loopEnd, c.block, true);
    addBlocks (blocks, loopStart, loopEnd, c.block, true);

    const std::vector<int> onTimeline { 4801, 19207, 31001 };
    const auto kick = streamOf (kicksAt (onTimeline, loopEnd), blocks);
    const auto bass = streamOf (sine (60.0, rate, loopEnd, 0.25f), blocks);
    std::vector<int> kicks;
    for (int pass = 0; pass < 3; ++pass)
        for (int onset : onTimeline)
            kicks.push_back (onset + pass * (loopEnd - loopStart));

    LinkedTrio trio (c.block, c.lookAhead);
    expectLinkedLikeTwin (trio.run (kick, bass, blocks, c.order), kicks);
}

TEST_P (LinkedTransport, AStoppedTransportStillDucksEveryKick)
{
    // a stopped host still runs live input through the tracks: the key is taken block by block
    const auto c = GetParam();
    std::vector<Block> blocks;
    addBlocks (blocks, 0, timelineLength, c.block, false);
    const auto kick = kicksAt (kickOnsets, timelineLength);
    const auto bass = sine (60.0, rate, timelineLength, 0.25f);

    LinkedTrio trio (c.block, c.lookAhead);
    const auto out = trio.run (kick, bass, blocks, c.order);
    for (int onset : kickOnsets)
    {
        SCOPED_TRACE ("kick at " + std::to_string (onset));
        const double before = rmsDb (out.linked, onset - 60 * ms, 2 * bassCycle);
        // a block early at most when the Kick runs first, a block late when the Bass does, as without a transport
        EXPECT_NEAR (rmsDb (out.linked, onset - c.block - 5 * ms - 2 * bassCycle, 2 * bassCycle), before, 0.2) << "not before the kick";
        EXPECT_LT (rmsDb (out.linked, onset + c.block + 5 * ms, 2 * bassCycle), before - 10.0);
        EXPECT_NEAR (rmsDb (out.linked, onset + hitLength + 60 * ms, 2 * bassCycle), before, 0.2) << "back after the kick";
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, LinkedTransport,
                          testing::Values (TimingCase { 512, Order::kickFirst, false }, TimingCase { 512, Order::bassFirst, true },
                                           TimingCase { 1024, Order::twoThreads, true }),
                          [] (const auto& test) { return nameOf (test.param); });

TEST (LinkLookAhead, IsLatencyOnlyWhileSwitchedOnAndStatesFromBeforeItLoadWithItOff)
{
    HostedPlugin bass;
    bass.set ({ { "role", 1.0f }, { "link_lookahead", 1.0f } });
    bass.prepare (rate, 512);
    juce::AudioBuffer<float> silence (bass.bufferChannels(), 512);
    silence.clear();
    bass.process (silence);
    const int withLookAhead = bass.latencyOnceSettled (4 + 512);
    EXPECT_EQ (withLookAhead, 4 + 512) << "one prepared block on top of the ceiling's latency";

    // a state saved before the switch existed names every other parameter, but not this one; the
    // framework gives a parameter a state does not name its default
    auto xml = pluginXmlOf (bass.saveState());
    ASSERT_NE (xml, nullptr);
    auto* entry = xml->getChildByAttribute ("id", "link_lookahead");
    ASSERT_NE (entry, nullptr);
    xml->removeChildElement (entry, true);
    bass.loadState (hostStateWith (*xml));
    EXPECT_EQ (bass.get ("link_lookahead"), 0.0f);

    bass.process (silence);
    EXPECT_EQ (bass.latencyOnceSettled (4), 4) << "the latency such a state was saved with";
}

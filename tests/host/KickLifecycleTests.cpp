// A Kick instance that a host bypasses, deactivates or stops calling, loaded from the bundle next to a
// ducking Bass instance of its group: the bass must come back between kicks instead of staying cut
// under the last kick the Kick published. Run block by block in one thread (Kick first) and with the
// Kick and the Bass instances on two threads, as hosts run tracks in parallel.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kv3host;
using namespace kv3test;

namespace
{
constexpr float bassAmplitude = 0.25f;

/** Kick hits every 500 ms, sounding for `soundingSeconds` at about -10 dBFS and decaying slowly, so
    that the bass is cut deeply for the whole hit. */
Signal kickHits (double rate, int length, double soundingSeconds)
{
    const int period = (int) rate / 2, sounding = (int) (rate * soundingSeconds);
    auto hit = kickTrain (60.0, rate, sounding, sounding, 1.0f, 4.0 * soundingSeconds);
    const float scale = std::pow (10.0f, -10.0f / 20.0f) / peakOf (hit);
    Signal out ((size_t) length, 0.0f);
    for (int start = 0; start < length; start += period)
        for (int i = 0; i < sounding && start + i < length; ++i)
            out[(size_t) (start + i)] = scale * hit[(size_t) i];
    return out;
}

enum class KickMove { play, bypass, skip, deactivate, reactivate, startLearning };

/** What the host does with the Kick instance in the block starting at `position`. */
using KickSchedule = std::function<KickMove (int position)>;

struct PairSetup
{
    double rate = 48000.0;
    int kickBlock = 512, bassBlock = 512;
    bool ownThreads = false;
    int length = 96000;
    double kickSeconds = 0.2;
    bool transport = false; // a playing host transport: the Bass reads the key on the timeline
};

class LinkedPair
{
public:
    explicit LinkedPair (const PairSetup& s) : setup (s)
    {
        kick.set ({ { "role", 0.0f }, { "group", 1.0f } });
        kick.prepare (setup.rate, setup.kickBlock);
        for (auto* bass : { &ducked, &reference })
        {
            bass->set ({ { "role", 1.0f }, { "group", 1.0f }, { "dyn_on", bass == &ducked ? 1.0f : 0.0f },
                         { "dyn_thresh", -20.0f }, { "sc_ratio", 4.0f }, { "autogain", 0.0f } });
            bass->prepare (setup.rate, setup.bassBlock);
        }
        if (setup.transport)
        {
            kick.setPlayHead (&kickHead);
            ducked.setPlayHead (&duckedHead);
            reference.setPlayHead (&referenceHead);
        }
    }

    /** Runs the whole timeline; afterwards `duckedOut` and `referenceOut` hold the two basses' channel 0. */
    void run (const KickSchedule& schedule)
    {
        const auto kickIn = kickHits (setup.rate, setup.length, setup.kickSeconds);
        const auto bassIn = sine (60.0, setup.rate, setup.length, bassAmplitude);
        duckedOut.assign ((size_t) setup.length, 0.0f);
        referenceOut.assign ((size_t) setup.length, 0.0f);

        const int cycle = std::max (setup.kickBlock, setup.bassBlock);
        auto kickCycle = [&] (int start) { playKick (kickIn, start, std::min (cycle, setup.length - start), schedule); };
        auto bassCycle = [&] (int start) { playBasses (bassIn, start, std::min (cycle, setup.length - start)); };

        if (! setup.ownThreads)
        {
            for (int start = 0; start < setup.length; start += cycle)
            {
                kickCycle (start);
                bassCycle (start);
            }
            return;
        }

        // the Kick stays on this thread, the host's message thread, which its (de)activation needs
        CycleBarrier sync;
        auto track = [&] (const std::function<void (int)>& work) {
            for (int start = 0; start < setup.length; start += cycle)
            {
                work (start);
                sync.arriveAndWait();
            }
        };
        std::thread bassThread (track, bassCycle);
        track (kickCycle);
        bassThread.join();
    }

    /** How much quieter (dB) the ducked bass is than the undisturbed one over 40 ms from `seconds`. */
    double cutDbAt (double seconds) const
    {
        const int start = (int) (seconds * setup.rate), window = (int) (0.04 * setup.rate);
        return toDb (magnitudeAt (referenceOut, 60.0, setup.rate, start, window)
                     / magnitudeAt (duckedOut, 60.0, setup.rate, start, window));
    }

    /** The smallest cut over every 60 Hz cycle in [from, to) seconds. */
    double smallestCutDbBetween (double from, double to) const
    {
        const int period = (int) std::lround (setup.rate / 60.0);
        double smallest = 1000.0;
        for (int start = (int) (from * setup.rate); start + period <= (int) (to * setup.rate); start += period)
            smallest = std::min (smallest, toDb (peakOf (referenceOut.data() + start, period)
                                                 / peakOf (duckedOut.data() + start, period)));
        return smallest;
    }

private:
    void playKick (const Signal& input, int start, int length, const KickSchedule& schedule)
    {
        for (int at = start; at < start + length; at += setup.kickBlock)
        {
            const int n = std::min (setup.kickBlock, start + length - at);
            juce::AudioBuffer<float> buffer (kick.bufferChannels(), n);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + at, n);
            kickHead.play (at);

            switch (schedule (at))
            {
                case KickMove::play:       kick.process (buffer); break;
                case KickMove::bypass:     kick.processBypassed (buffer); break;
                case KickMove::skip:       break;
                case KickMove::deactivate: kick.release(); break;
                case KickMove::reactivate: kick.prepare (setup.rate, setup.kickBlock); kick.process (buffer); break;
                case KickMove::startLearning: kick.set ("learn", 1.0f); kick.process (buffer); break;
            }
        }
    }

    void playBasses (const Signal& input, int start, int length)
    {
        for (int at = start; at < start + length; at += setup.bassBlock)
        {
            const int n = std::min (setup.bassBlock, start + length - at);
            duckedHead.play (at);
            referenceHead.play (at);
            for (auto [bass, out] : { std::pair { &ducked, &duckedOut }, std::pair { &reference, &referenceOut } })
            {
                juce::AudioBuffer<float> buffer (bass->bufferChannels(), n);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input.data() + at, n);
                bass->process (buffer);
                std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out->begin() + at);
            }
        }
    }

    PairSetup setup;
    TimelinePlayHead kickHead, duckedHead, referenceHead;
    HostedPlugin kick, ducked, reference;

public:
    Signal duckedOut, referenceOut;
};

/** Hits start at 0, 0.5, 1.0 and 1.5 s (the Kick's first spectrum arrives 85 ms into the first). The
    Kick leaves at 0.55 s, in the middle of the second hit, and (where it comes back) returns at
    1.25 s, before the fourth. */
constexpr double leaves = 0.55, returns = 1.25;

KickSchedule awayBetween (KickMove away, bool comesBack, double rate)
{
    const int leaveAt = (int) (leaves * rate), returnAt = comesBack ? (int) (returns * rate) : 1 << 30;
    return [=, gone = false] (int position) mutable {
        if (position >= returnAt)
        {
            const bool first = gone;
            gone = false;
            return first && away == KickMove::deactivate ? KickMove::reactivate : KickMove::play;
        }
        if (position < leaveAt)
            return KickMove::play;
        const bool first = ! gone;
        gone = true;
        if (away == KickMove::deactivate)
            return first ? KickMove::deactivate : KickMove::skip;
        return away;
    };
}

struct AwayCase
{
    const char* name;
    KickMove away;
    bool comesBack;
    bool ownThreads;
    bool transport = false;

    friend void PrintTo (const AwayCase& c, std::ostream* out) { *out << c.name; }
};

class KickAway : public testing::TestWithParam<AwayCase> {};

TEST_P (KickAway, BassComesBackWithinOneHundredFiftyMilliseconds)
{
    const auto c = GetParam();
    PairSetup setup;
    setup.ownThreads = c.ownThreads;
    setup.transport = c.transport;
    LinkedPair pair (setup);
    pair.run (awayBetween (c.away, c.comesBack, setup.rate));

    EXPECT_GT (pair.cutDbAt (0.51), 10.0) << "the second hit ducks the bass";
    EXPECT_LT (pair.cutDbAt (leaves + 0.15), 0.5) << "150 ms after the Kick went away";
    EXPECT_LT (pair.cutDbAt (1.05), 0.5) << "the third hit, while the Kick is away";
    if (c.comesBack)
    {
        EXPECT_GT (pair.cutDbAt (1.55), 10.0) << "the fourth hit ducks again once the Kick is back";
    }
}

INSTANTIATE_TEST_SUITE_P (Hosts, KickAway, testing::Values (
    AwayCase { "BypassedAndBack", KickMove::bypass, true, false },
    AwayCase { "BypassedOnItsOwnThread", KickMove::bypass, true, true },
    AwayCase { "DeactivatedAndReactivated", KickMove::deactivate, true, false },
    AwayCase { "DeactivatedOnItsOwnThread", KickMove::deactivate, true, true },
    AwayCase { "NoLongerCalled", KickMove::skip, true, false },
    AwayCase { "NoLongerCalledOnItsOwnThread", KickMove::skip, false, true },
    // on a playing timeline the Bass reads what the Kick published for each position: a Kick that
    // stops leaves no steps for the positions after it, and the staleness rules hold as without one
    AwayCase { "BypassedOnTheTimeline", KickMove::bypass, true, false, true },
    AwayCase { "DeactivatedOnTheTimeline", KickMove::deactivate, true, false, true },
    AwayCase { "NoLongerCalledOnTheTimelineOnItsOwnThread", KickMove::skip, true, true, true }),
    [] (const auto& test) { return std::string (test.param.name); });

class LargeKickBlocks : public testing::TestWithParam<bool> {};

TEST_P (LargeKickBlocks, AreNeverTakenForAStoppedKick)
{
    PairSetup setup;
    setup.rate = 44100.0;
    setup.kickBlock = 4096;
    setup.bassBlock = 64;
    setup.ownThreads = GetParam();
    setup.length = 4 * 22050;
    setup.kickSeconds = 0.4;
    LinkedPair pair (setup);
    pair.run ([] (int) { return KickMove::play; });

    // A slot wrongly judged stale would let the bass through for part of a hit. On two threads the
    // Bass may run its part of a cycle before the Kick, and so follow the kick one cycle (93 ms) late.
    const double settled = setup.ownThreads ? 0.2 : 0.03;
    for (double hit : { 0.5, 1.0, 1.5 })
        EXPECT_GT (pair.smallestCutDbBetween (hit + settled, hit + 0.38), 10.0) << "hit at " << hit << " s";
}

INSTANTIATE_TEST_SUITE_P (Threads, LargeKickBlocks, testing::Values (false, true),
                          [] (const auto& test) { return test.param ? "OwnThreads" : "OneThread"; });

TEST (KickLearnStart, BassWeighsNoBandUntilTheKicksNewSpectrumArrives)
{
    PairSetup setup;
    LinkedPair pair (setup);
    const int learnAt = 52 * setup.kickBlock; // 555 ms, in the middle of the second hit
    pair.run ([learnAt] (int position) { return position == learnAt ? KickMove::startLearning : KickMove::play; });

    EXPECT_GT (pair.cutDbAt (0.51), 10.0);
    // the pass starts from an empty spectrum, which the group sees at once; 4096 samples (85 ms)
    // later the first new frame brings the kick back
    EXPECT_LT (pair.cutDbAt (0.58), 1.0);
    EXPECT_GT (pair.cutDbAt (0.65), 6.0);
}
} // namespace

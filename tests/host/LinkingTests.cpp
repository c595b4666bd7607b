// Instances loaded from the bundle into one process, working together: a Kick instance publishes the
// kick to its group and a Bass instance ducks under it; or the kick arrives on the side chain.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace kv3host;
using namespace kv3test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

constexpr int hitPeriod = (int) rate / 2; // a hit every 500 ms
constexpr int hitLength = (int) rate / 5; // sounding for 200 ms
constexpr int fadeLength = (int) rate / 50; // the last 20 ms fade out
constexpr int hits = 4;
constexpr int window = 1600; // 33 ms: whole cycles of both bass tones (60 and 150 Hz)
constexpr int ms = (int) rate / 1000;

/** Hits of a 60 Hz kick at -10 dBFS peak. It decays slowly (0.5 s), so that the key stays near
    -10 dBFS while the cut is measured, and ends with a short fade while still loud, so that the
    release can be seen. */
Signal kickHits()
{
    auto hit = kickTrain (60.0, rate, hitLength, hitLength, 1.0f, 0.5);
    for (int i = 0; i < fadeLength; ++i)
        hit[(size_t) (hitLength - 1 - i)] *= 0.5f - 0.5f * std::cos ((float) pi * (float) i / (float) fadeLength);
    const float scale = std::pow (10.0f, -10.0f / 20.0f) / peakOf (hit);

    Signal out ((size_t) (hits * hitPeriod), 0.0f);
    for (int h = 0; h < hits; ++h)
        for (int i = 0; i < hitLength; ++i)
            out[(size_t) (h * hitPeriod + i)] = scale * hit[(size_t) i];
    return out;
}

Signal steadyBass()
{
    return mix (sine (60.0, rate, hits * hitPeriod, 0.25f), sine (150.0, rate, hits * hitPeriod, 0.25f));
}

/** How much quieter (dB) a tone is in `out` than in `reference` over the window starting at `start`. */
double cutDb (const Signal& out, const Signal& reference, double frequency, int start)
{
    return toDb (magnitudeAt (reference, frequency, rate, start, window) / magnitudeAt (out, frequency, rate, start, window));
}

enum class Key { group, sidechain };

struct DuckingRun
{
    Signal ducked, otherGroup, undisturbed;
};

/** A Kick instance of group 1, the ducking Bass instance, a ducking Bass instance of group 2 and an
    undisturbed Bass instance (ducking off), stepped block by block with the Kick first. With the side
    chain the kick reaches only the ducking instance, which then sits in group 3, without a Kick. */
DuckingRun runDucking (Key key, float threshold, float ratio)
{
    const bool sidechain = key == Key::sidechain;
    HostedPlugin kick, bass, other, reference;
    kick.set ({ { "role", 0.0f }, { "group", 1.0f } });
    kick.prepare (rate, block);

    auto setBass = [&] (HostedPlugin& plugin, float group, bool dynOn) {
        plugin.set ({ { "role", 1.0f }, { "group", group }, { "dyn_on", dynOn ? 1.0f : 0.0f }, { "dyn_thresh", threshold },
                      { "sc_ratio", ratio }, { "autogain", 0.0f } });
        plugin.prepare (rate, block);
    };
    if (sidechain)
    {
        EXPECT_TRUE (bass.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    }
    setBass (bass, sidechain ? 3.0f : 1.0f, true);
    setBass (other, 2.0f, true);
    setBass (reference, 1.0f, false);

    const Signal kickSignal = kickHits(), bassSignal = steadyBass(), silence (kickSignal.size(), 0.0f);
    Stream kickStream (kick, { sidechain ? silence : kickSignal }, block);
    Stream bassStream (bass, sidechain ? std::vector<Signal> { bassSignal, bassSignal, kickSignal, kickSignal }
                                       : std::vector<Signal> { bassSignal, bassSignal },
                       block);
    Stream otherStream (other, { bassSignal, bassSignal }, block);
    Stream referenceStream (reference, { bassSignal, bassSignal }, block);
    runInLockstep ({ &kickStream, &bassStream, &otherStream, &referenceStream });
    return { bassStream.output (0), otherStream.output (0), referenceStream.output (0) };
}

void PrintTo (Key key, std::ostream* os) { *os << (key == Key::group ? "group key" : "side-chain key"); }

class HostedDucking : public testing::TestWithParam<Key>
{
};
} // namespace

TEST_P (HostedDucking, CutsTheBassWhereTheKickIsAndLetsItBackAfter)
{
    const auto run = runDucking (GetParam(), -20.0f, 4.0f);

    // The first hit is left out: the group's kick spectrum, which weights the bands, builds up over
    // its first analysis frames.
    for (int h = 1; h < hits; ++h)
    {
        SCOPED_TRACE ("hit " + std::to_string (h));
        const int onset = h * hitPeriod;
        const int during = onset + 20 * ms;
        const int before = onset - window - 50 * ms;
        const int after = onset + hitLength + 40 * ms;

        // The key is 10 dB over the threshold (it has decayed by under 1 dB in the window), so at ratio
        // 4 the depth is close to 20 dB. 60 Hz lies between the 45 and 68 Hz bands, both weighted
        // strongly by a 60 Hz kick; their cuts add there, so the tone can lose up to about 30 dB.
        const double cut60 = cutDb (run.ducked, run.undisturbed, 60.0, during);
        EXPECT_GT (cut60, 18.0);
        EXPECT_LT (cut60, 32.0);

        // The band weights come from broad (Q 1.2) band filters, so a 60 Hz kick still weights the 103
        // and 157 Hz bands at roughly 0.6 and 0.4 of the loudest: 150 Hz loses 10 to 20 dB, but stays
        // well under the cut at 60 Hz.
        EXPECT_LT (cutDb (run.ducked, run.undisturbed, 150.0, during), cut60 - 6.0);

        // No cut before the hit; with the 10 ms release the key is under the knee within about 15 ms
        // of the end, and 40 ms later the bass is back.
        EXPECT_NEAR (cutDb (run.ducked, run.undisturbed, 60.0, before), 0.0, 0.1);
        EXPECT_NEAR (cutDb (run.ducked, run.undisturbed, 60.0, after), 0.0, 0.2);
        EXPECT_NEAR (cutDb (run.ducked, run.undisturbed, 150.0, after), 0.0, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P (Keys, HostedDucking, testing::Values (Key::group, Key::sidechain),
                          [] (const auto& test) { return test.param == Key::group ? "FromKickInstance" : "FromSidechain"; });

TEST (HostedGroups, ABassInAnotherGroupIsUntouchedByTheKick)
{
    // Without a key every band's cut is 0 and the ducking filters are flat, as with ducking off.
    const auto run = runDucking (Key::group, -20.0f, 4.0f);
    float worst = 0.0f;
    for (size_t i = 0; i < run.otherGroup.size(); ++i)
        worst = std::max (worst, std::abs (run.otherGroup[i] - run.undisturbed[i]));
    EXPECT_LT (worst, 1e-6f);
    EXPECT_GT (cutDb (run.ducked, run.undisturbed, 60.0, hitPeriod + 20 * ms), 18.0) << "the group-1 bass is ducked";
}

TEST (HostedDuckingLaw, ScalesWithTheRatioAndStopsBelowTheThreshold)
{
    // The depth is 0.5 x ratio x overshoot: halving the ratio halves every band's cut (the filters'
    // dB responses are nearly proportional to their gains). A key 5 dB under the threshold is below
    // the 3 dB knee and cuts nothing.
    const auto ratio4 = runDucking (Key::group, -20.0f, 4.0f);
    const auto ratio2 = runDucking (Key::group, -20.0f, 2.0f);
    const auto below = runDucking (Key::group, -5.0f, 4.0f);
    for (int h = 1; h < hits; ++h)
    {
        SCOPED_TRACE ("hit " + std::to_string (h));
        const int during = h * hitPeriod + 20 * ms;
        const double full = cutDb (ratio4.ducked, ratio4.undisturbed, 60.0, during);
        EXPECT_NEAR (cutDb (ratio2.ducked, ratio2.undisturbed, 60.0, during), 0.5 * full, 0.15 * full);
        EXPECT_NEAR (cutDb (below.ducked, below.undisturbed, 60.0, during), 0.0, 0.05);
    }
}

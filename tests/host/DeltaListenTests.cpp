// Listening to what the ducking removes, through the host: the delta switch of a Bass instance.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace kv3host;
using namespace kv3test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int ms = (int) rate / 1000;
constexpr int hitPeriod = 500 * ms, hitLength = 200 * ms, hits = 4;
constexpr int length = hits * hitPeriod;

/** Side-chain kicks at -10 dBFS peak, each sounding 200 ms of every 500, fading out over its last 20 ms. */
Signal kickHits()
{
    auto hit = kickTrain (60.0, rate, hitLength, hitLength, 1.0f, 0.5);
    for (int i = 0; i < 20 * ms; ++i)
        hit[(size_t) (hitLength - 1 - i)] *= 0.5f - 0.5f * std::cos ((float) pi * (float) i / (float) (20 * ms));
    const float scale = std::pow (10.0f, -10.0f / 20.0f) / peakOf (hit);
    Signal out ((size_t) length, 0.0f);
    for (int h = 0; h < hits; ++h)
        for (int i = 0; i < hitLength; ++i)
            out[(size_t) (h * hitPeriod + i)] = scale * hit[(size_t) i];
    return out;
}

const Signal& bassLine()
{
    static const Signal bass = mix (sine (60.0, rate, length, 0.2f), sine (150.0, rate, length, 0.2f));
    return bass;
}

/** A Bass instance keyed by the side chain; gain 3 dB so that the rest of the chain is not a plain
    copy, the ceiling on (the bass, 0.57 at most after the gain, stays under its knee at 0.66). */
void setUpBass (HostedPlugin& plugin, bool dynOn, bool delta)
{
    ASSERT_TRUE (plugin.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    plugin.set ({ { "dyn_on", dynOn ? 1.0f : 0.0f }, { "dyn_thresh", -30.0f }, { "sc_ratio", 4.0f }, { "autogain", 0.0f },
                  { "gain", 3.0f }, { "tp_safe", 1.0f }, { "delta", delta ? 1.0f : 0.0f } });
    plugin.prepare (rate, block);
}

Signal runBass (HostedPlugin& plugin)
{
    const auto kicks = kickHits();
    return plugin.run ({ bassLine(), bassLine(), kicks, kicks })[0];
}

double rmsDb (const Signal& x, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (sum / count + 1e-30);
}

Signal difference (const Signal& a, const Signal& b)
{
    Signal d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

float peakBetween (const Signal& x, int start, int end)
{
    float peak = 0.0f;
    for (int i = start; i < end; ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    return peak;
}

struct Outputs
{
    Signal dry, ducked, delta;
};

/** The same bass and kicks through three instances: ducking off, ducking on, ducking on with delta. */
const Outputs& outputs()
{
    static const Outputs o = []
    {
        HostedPlugin dry, ducked, delta;
        setUpBass (dry, false, false);
        setUpBass (ducked, true, false);
        setUpBass (delta, true, true);
        return Outputs { runBass (dry), runBass (ducked), runBass (delta) };
    }();
    return o;
}
} // namespace

TEST (HostedDelta, DuringKicksOutputsWhatTheDuckingRemovedAlignedWithTheOutput)
{
    const auto& o = outputs();
    const auto removed = difference (o.dry, o.ducked);
    for (int h = 1; h < hits; ++h)
    {
        SCOPED_TRACE ("hit " + std::to_string (h));
        const int start = h * hitPeriod + 10 * ms, count = 150 * ms;
        const double removedDb = rmsDb (removed, start, count);
        EXPECT_GT (removedDb, -20.0) << "the kick ducks the bass by a clear amount";
        EXPECT_NEAR (rmsDb (o.delta, start, count), removedDb, 0.1);
        // sample by sample, not only in level: it went through the rest of the chain's latency and gain
        EXPECT_LT (rmsDb (difference (o.delta, removed), start, count), removedDb - 60.0);
    }
}

TEST (HostedDelta, IsSilentBetweenKicks)
{
    const auto& o = outputs();
    for (int h = 1; h < hits; ++h)
    {
        SCOPED_TRACE ("after hit " + std::to_string (h));
        const int quietFrom = h * hitPeriod + hitLength + 100 * ms, quietTo = (h + 1) * hitPeriod;
        EXPECT_LT (juce::Decibels::gainToDecibels (peakBetween (o.delta, quietFrom, std::min (quietTo, length)), -200.0f), -90.0f);
        EXPECT_GT (peakBetween (o.ducked, quietFrom, std::min (quietTo, length)), 0.4f) << "the bass itself plays on";
    }
}

TEST (HostedDelta, SwitchingFadesInsteadOfJumping)
{
    // Switched on between kicks, where nothing is removed, the bass must fade out rather than stop
    // dead; switched off again it fades back in. The bass moves by at most 0.01 per sample.
    HostedPlugin plugin;
    setUpBass (plugin, true, false);
    const auto kicks = kickHits();
    Stream stream (plugin, { bassLine(), bassLine(), kicks, kicks }, block);
    const int switchOn = 2 * hitPeriod - 120 * ms, switchOff = 2 * hitPeriod - 40 * ms;
    while (! stream.finished())
    {
        if (stream.position() == switchOn / block * block)
            plugin.set ("delta", 1.0f);
        if (stream.position() == switchOff / block * block)
            plugin.set ("delta", 0.0f);
        stream.step();
    }
    const auto& out = stream.output (0);
    float largestStep = 0.0f;
    for (int i = switchOn - 20 * ms; i < switchOff + 35 * ms; ++i)
        largestStep = std::max (largestStep, std::abs (out[(size_t) i + 1] - out[(size_t) i]));
    EXPECT_LT (largestStep, 0.015f);
    EXPECT_LT (peakBetween (out, switchOn + 40 * ms, switchOff), 1e-4f) << "fully switched between the two";
    EXPECT_GT (peakBetween (out, switchOff + 20 * ms, switchOff + 35 * ms), 0.2f) << "and back";
}

TEST (HostedDelta, IsSavedAndAStateWithoutItLoadsWithDeltaOff)
{
    HostedPlugin listening;
    setUpBass (listening, true, true);
    const auto saved = listening.saveState();
    auto xml = pluginXmlOf (saved);
    ASSERT_NE (xml, nullptr);
    auto* entry = xml->getChildByAttribute ("id", "delta");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getDoubleAttribute ("value"), 1.0);

    HostedPlugin restored;
    setUpBass (restored, true, false);
    restored.loadState (saved);
    EXPECT_EQ (restored.get ("delta"), 1.0f);
    const int faded = 50 * ms; // each switched over when the state arrived
    EXPECT_NEAR (rmsDb (runBass (restored), faded, length - faded), rmsDb (outputs().delta, faded, length - faded), 0.01)
        << "it plays the delta";

    // a state from a build before the switch existed: it loads as that build played it
    xml->removeChildElement (entry, true);
    HostedPlugin older;
    setUpBass (older, true, true);
    older.loadState (hostStateWith (*xml));
    EXPECT_EQ (older.get ("delta"), 0.0f);
    const auto out = runBass (older);
    EXPECT_NEAR (rmsDb (out, faded, length - faded), rmsDb (outputs().ducked, faded, length - faded), 0.01);
}

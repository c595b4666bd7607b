/*
 * Checks LearnControl's learn bookkeeping for both roles. For a Kick, kickBlock drives the
 * LearnAnalyser block by block and writes the learned detect frequency when a pass completes. A
 * parametrised table compares that frequency with an independent reference over tones and kick
 * trains at two sample rates. A Bass press raises the group's learn serial, which a Kick takes as
 * a request that ends on completion or after eight seconds. The Bass's correlation with the key
 * sets the learned polarity.
 */
#include "link/LearnControl.h"
#include "support/KickFrequencyReference.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

class KickLearnFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 1024;

    void SetUp() override
    {
        analyser.setSampleRate ((float) rate);
        // Preparing with the group's current serial makes only later raises count as requests.
        control.prepare (rate, group.learnSerial.load());
    }

    /** Runs the Kick role's learn bookkeeping over a signal; returns the number of completions. */
    int run (const std::vector<float>& x, bool learnSwitch)
    {
        int completions = 0;
        // Only whole 1024-sample blocks are fed, and a trailing partial block is dropped.
        for (size_t start = 0; start + block <= x.size(); start += block)
            completions += control.kickBlock (group, learnSwitch, x.data() + start, block, analyser, learned) ? 1 : 0;
        return completions;
    }

    GroupRecord group;
    LearnAnalyser analyser;
    LearnControl control;
    LearnedValues learned;
};

/** A tone or a kick train for the kick-frequency table, at its own sample rate. */
struct KickMaterial
{
    bool kick; // a kick train with a falling pitch (period 0.5 s), else a steady sine
    double frequency;
    double rate;

    std::vector<float> signal() const
    {
        // Six seconds of audio: a kick train repeats every half second at amplitude 0.8, and a
        // sine runs at 0.5.
        const int length = (int) (rate * 6);
        return kick ? kv3test::kickTrain (frequency, rate, length, (int) (rate / 2), 0.8f) : kv3test::sine (frequency, rate, length, 0.5f);
    }

    std::string name() const
    {
        return (kick ? "Kick" : "Sine") + std::to_string ((int) frequency) + "HzAt" + std::to_string ((int) rate);
    }

    friend void PrintTo (const KickMaterial& m, std::ostream* out) { *out << m.name(); }
};

/** Tones below the floor, tones whose lobe ends a bin above its peak, a tone beyond the peak search whose
    rising skirt runs to the 250 Hz limit, and kicks whose falling pitch widens the lobe upwards. */
std::vector<KickMaterial> kickMaterials()
{
    std::vector<KickMaterial> rows;
    for (double rate : { 44100.0, 48000.0 })
    {
        for (double tone : { 40.0, 60.0, 100.0, 110.0, 140.0, 180.0, 230.0 })
            rows.push_back ({ false, tone, rate });
        for (double kick : { 80.0, 100.0, 120.0 })
            rows.push_back ({ true, kick, rate });
    }
    return rows;
}

class KickFrequencyTest : public ::testing::TestWithParam<KickMaterial>
{
};

TEST_P (KickFrequencyTest, IsTheUpperEdgeOfTheStrongestLobe)
{
    const auto& material = GetParam();
    const auto x = material.signal();
    const auto expected = kv3test::referenceKickFrequency (x, material.rate);
    ASSERT_TRUE (expected.complete);
    // The reference's margins rule out cases that sit on a decision boundary, where rounding could
    // move the answer by a bin.
    ASSERT_GT (expected.edgeMargin, 0.002) << "a bin at the edge sits on the quarter line: choose another case";
    ASSERT_GT (expected.activityMarginDb, 0.1) << "a frame sits on the activity threshold: choose another case";

    GroupRecord group;
    LearnAnalyser analyser;
    LearnControl control;
    LearnedValues learned;
    analyser.setSampleRate ((float) material.rate);
    control.prepare (material.rate, group.learnSerial.load());
    constexpr int block = 1024;
    bool completed = false;
    // Feeding stops at the first completion, so detectHz is read as that pass left it.
    for (size_t start = 0; start + block <= x.size() && ! completed; start += block)
        completed = control.kickBlock (group, true, x.data() + start, block, analyser, learned);

    ASSERT_TRUE (completed);
    EXPECT_NEAR (learned.detectHz.get(), expected.hz, 1e-3)
        << "strongest bin " << expected.peakBin << ", upper edge bin " << expected.edgeBin;
}

INSTANTIATE_TEST_SUITE_P (TonesAndKicks, KickFrequencyTest, ::testing::ValuesIn (kickMaterials()),
                          [] (const ::testing::TestParamInfo<KickMaterial>& row) { return row.param.name(); });

TEST_F (KickLearnFixture, GroupRequestMakesTheKickLearnAndExpiresAfterEightSeconds)
{
    // Raising the serial stands for a Bass press, and six seconds of a 100 Hz sine are enough for
    // one pass.
    group.learnSerial.fetch_add (1);
    EXPECT_EQ (run (kv3test::sine (100.0, rate, (int) rate * 6, 0.5f), false), 1) << "one completion, then the request ends";
    EXPECT_NE (learned.detectHz.get(), 150.0f);
    EXPECT_FALSE (control.groupRequestPending());

    learned.detectHz = 150.0f;
    group.learnSerial.fetch_add (1);
    // Nine seconds of silence give no active frames, so the request runs out at eight seconds and
    // the value set to 150 stays.
    EXPECT_EQ (run (std::vector<float> ((size_t) rate * 9, 0.0f), false), 0);
    EXPECT_FALSE (control.groupRequestPending()) << "expired after 8 s without enough audio";
    EXPECT_FALSE (control.learning());
    EXPECT_EQ (learned.detectHz.get(), 150.0f);
}

TEST_F (KickLearnFixture, RequestsMadeBeforePreparationAreNotTakenUp)
{
    group.learnSerial.fetch_add (1);
    // Preparing after the raise takes that serial as already seen.
    control.prepare (rate, group.learnSerial.load());
    run (kv3test::sine (100.0, rate, block, 0.5f), false);
    EXPECT_FALSE (control.learning());
}

TEST (LearnControl, BassEdgeRaisesTheGroupSerialOncePerPress)
{
    GroupRecord group;
    LearnAnalyser analyser;
    LearnControl control;
    control.prepare (48000.0, 0);
    EXPECT_TRUE (control.bassEdge (true, group, analyser));
    // Holding the switch keeps returning true, but the serial rises only on the press edge;
    // releasing returns false, and the next press raises it to 2.
    EXPECT_TRUE (control.bassEdge (true, group, analyser));
    EXPECT_EQ (group.learnSerial.load(), 1);
    EXPECT_FALSE (control.bassEdge (false, group, analyser));
    control.bassEdge (true, group, analyser);
    EXPECT_EQ (group.learnSerial.load(), 2);
}

TEST (LearnControl, PolarityFlipsOnlyForAClearlyOpposedKey)
{
    const auto bass = kv3test::sine (60.0, 48000.0, 48000, 0.5f);
    // A key in opposite phase to the bass flips polarity to -1, while a key in phase or a silent
    // key leaves it at 1.
    const struct { float keySign; float expected; } cases[] = { { -1.0f, -1.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        GroupRecord group;
        LearnAnalyser analyser;
        LearnControl control;
        control.prepare (48000.0, 0);
        // The press starts the learn before any correlation is accumulated.
        control.bassEdge (true, group, analyser);
        std::vector<float> key (bass.size());
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = c.keySign * bass[i];
        control.accumulateCorrelation (bass.data(), key.data(), (int) bass.size());
        EXPECT_EQ (control.learnedPolarity(), c.expected) << c.keySign;
    }
}
} // namespace

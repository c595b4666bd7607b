#include "link/LearnControl.h"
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
        control.prepare (rate, group.learnSerial.load());
    }

    /** Runs the Kick role's learn bookkeeping over a signal; returns the number of completions. */
    int run (const std::vector<float>& x, bool learnSwitch)
    {
        int completions = 0;
        for (size_t start = 0; start + block <= x.size(); start += block)
            completions += control.kickBlock (group, learnSwitch, x.data() + start, block, analyser, learned) ? 1 : 0;
        return completions;
    }

    GroupRecord group;
    LearnAnalyser analyser;
    LearnControl control;
    LearnedValues learned;
};

class KickFrequencyTest : public KickLearnFixture, public ::testing::WithParamInterface<std::tuple<double, float, float>>
{
};

TEST_P (KickFrequencyTest, IsTheUpperEdgeOfTheStrongestLobe)
{
    const auto [frequency, low, high] = GetParam();
    EXPECT_GT (run (kv3test::sine (frequency, rate, (int) rate * 6, 0.5f), true), 0);
    EXPECT_GE (learned.detectHz.get(), low);
    EXPECT_LE (learned.detectHz.get(), high);
}

INSTANTIATE_TEST_SUITE_P (Sines, KickFrequencyTest,
                          ::testing::Values (std::make_tuple (100.0, 100.0f, 250.0f), std::make_tuple (40.0, 90.0f, 90.0f),
                                             std::make_tuple (60.0, 60.0f, 120.0f)));

TEST_F (KickLearnFixture, GroupRequestMakesTheKickLearnAndExpiresAfterEightSeconds)
{
    group.learnSerial.fetch_add (1);
    EXPECT_EQ (run (kv3test::sine (100.0, rate, (int) rate * 6, 0.5f), false), 1) << "one completion, then the request ends";
    EXPECT_NE (learned.detectHz.get(), 150.0f);
    EXPECT_FALSE (control.groupRequestPending());

    learned.detectHz = 150.0f;
    group.learnSerial.fetch_add (1);
    EXPECT_EQ (run (std::vector<float> ((size_t) rate * 9, 0.0f), false), 0);
    EXPECT_FALSE (control.groupRequestPending()) << "expired after 8 s without enough audio";
    EXPECT_FALSE (control.learning());
    EXPECT_EQ (learned.detectHz.get(), 150.0f);
}

TEST_F (KickLearnFixture, RequestsMadeBeforePreparationAreNotTakenUp)
{
    group.learnSerial.fetch_add (1);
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
    EXPECT_TRUE (control.bassEdge (true, group, analyser));
    EXPECT_EQ (group.learnSerial.load(), 1);
    EXPECT_FALSE (control.bassEdge (false, group, analyser));
    control.bassEdge (true, group, analyser);
    EXPECT_EQ (group.learnSerial.load(), 2);
}

TEST (LearnControl, PolarityFlipsOnlyForAClearlyOpposedKey)
{
    const auto bass = kv3test::sine (60.0, 48000.0, 48000, 0.5f);
    const struct { float keySign; float expected; } cases[] = { { -1.0f, -1.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        GroupRecord group;
        LearnAnalyser analyser;
        LearnControl control;
        control.prepare (48000.0, 0);
        control.bassEdge (true, group, analyser);
        std::vector<float> key (bass.size());
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = c.keySign * bass[i];
        control.accumulateCorrelation (bass.data(), key.data(), (int) bass.size());
        EXPECT_EQ (control.learnedPolarity(), c.expected) << c.keySign;
    }
}
} // namespace

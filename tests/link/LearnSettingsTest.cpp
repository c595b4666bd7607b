#include "link/LearnSettings.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

class LearnSettingsFixture : public ::testing::Test
{
protected:
    void learnBass (double frequency, int seconds = 6)
    {
        analyser.setSampleRate (48000.0f);
        analyser.start();
        const auto x = kv3test::sine (frequency, 48000.0, 48000 * seconds, 0.5f);
        for (size_t start = 0; start + 1024 <= x.size(); start += 1024)
            analyser.feed (x.data() + start, x.data() + start, 1024, true, 0.0f);
    }

    LearnAnalyser analyser;
    GroupRecord group;
};

TEST_F (LearnSettingsFixture, NoKickMeansNoMatchAndNoDuckingSettings)
{
    learnBass (80.0);
    const auto s = computeLearnSettings (analyser, group, 0.0f);
    EXPECT_NEAR (s.pivotHz, 80.0f, 5.0f) << "the weighted centroid of the bass";
    EXPECT_FALSE (s.kickMatch);
    EXPECT_EQ (s.learnTilt, s.tiltBase);
    EXPECT_FALSE (s.hasKickReference);
}

TEST_F (LearnSettingsFixture, KickSharingTheBassBandsMatchesAndSetsThresholdAndRatio)
{
    learnBass (80.0);
    // the kick's band around 80 Hz: band j with centre near 80 Hz
    const int band = (int) std::floor (std::log (80.0 / 20.0) * 256.0 / std::log (1000.0));
    group.kickBands[(size_t) band] = 0.4f;
    const float kickHold = 0.5f;
    const auto s = computeLearnSettings (analyser, group, kickHold);
    EXPECT_TRUE (s.kickMatch);
    EXPECT_GT (s.matchAmount, 0.5f);
    EXPECT_NEAR (s.learnTilt, s.tiltBase + 4.0f * s.matchAmount, 1e-5);
    EXPECT_TRUE (s.hasKickReference);
    EXPECT_NEAR (s.learnThresholdDb, 20.0f * std::log10 (0.5f) - 3.0f, 1e-4);
    EXPECT_NEAR (s.learnRatio, 2.0f + 2.5f * s.matchAmount, 1e-5);
}

TEST_F (LearnSettingsFixture, KickOutsideTheBassBandsIsNoMatchAndRatioThree)
{
    learnBass (80.0);
    const int band = (int) std::floor (std::log (280.0 / 20.0) * 256.0 / std::log (1000.0));
    group.kickBands[(size_t) band] = 0.4f;
    const auto s = computeLearnSettings (analyser, group, 0.2f);
    EXPECT_FALSE (s.kickMatch);
    EXPECT_EQ (s.learnRatio, 3.0f);
}

TEST_F (LearnSettingsFixture, WithoutActiveFramesTheFallbacksHold)
{
    analyser.setSampleRate (48000.0f);
    analyser.start();
    const auto s = computeLearnSettings (analyser, group, 0.0005f);
    EXPECT_EQ (s.pivotHz, 100.0f);
    EXPECT_EQ (s.tiltBase, 0.0f);
    EXPECT_FALSE (s.hasKickReference) << "a kick reference of 0.001 or less leaves ducking alone";
}
} // namespace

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

/** A bass whose numbers are known by hand: at 48 kHz a bin is 11.71875 Hz, and two equal sines exactly on
    bins 7 and 14 (82.03 and 164.06 Hz) give each Hann frame two lobes of height 1 with neighbours of
    height 1/2 and nothing else. So the weighted spectrum peaks on both bins, its 40..400 Hz centroid is
    bin 10.5 (123.05 Hz), each frame's fundamental is bin 7 and its centroid bin 10.5: a harmonic ratio
    of 1.5, hence a tilt base of 10 - (1.5 - 1.2) * 30 / 1.8 + 3 = 8 dB. */
class KnownBassFixture : public LearnSettingsFixture
{
protected:
    static constexpr double binHz = 48000.0 / 4096.0;

    void SetUp() override
    {
        analyser.setSampleRate (48000.0f);
        analyser.start();
        const auto x = kv3test::mix (kv3test::sine (7 * binHz, 48000.0, 48000 * 6, 0.25f),
                                     kv3test::sine (14 * binHz, 48000.0, 48000 * 6, 0.25f));
        for (size_t start = 0; start + 1024 <= x.size(); start += 1024)
            analyser.feed (x.data() + start, x.data() + start, 1024, true, 0.0f);
    }

    /** The first of the 256 kick bands whose centre falls into the bin. */
    static size_t bandOnBin (int bin)
    {
        for (size_t j = 0; j < 256; ++j)
            if ((int) (20.0 * std::exp ((j + 0.5) * std::log (1000.0) / 256.0) / binHz) == bin)
                return j;
        return 0;
    }
};

TEST_F (KnownBassFixture, PivotAndTiltBaseComeFromTheBassAlone)
{
    const auto s = computeLearnSettings (analyser, group, 0.0f);
    EXPECT_NEAR (s.pivotHz, 123.047f, 0.05f);
    EXPECT_NEAR (s.tiltBase, 8.0f, 0.02f);
    EXPECT_EQ (s.learnTilt, s.tiltBase) << "no kick, no match";
}

/** A kick spectrum in the group record and what it must give against the known bass. */
struct KickProfile
{
    const char* name;
    std::vector<std::pair<int, float>> bins; // kick band heights, each on the band whose centre is in that bin
    bool match;
    float overlap, learnTilt, learnRatio; // worked out by hand from the bass above

    friend void PrintTo (const KickProfile& p, std::ostream* out) { *out << p.name; }
};

class KickMatchTest : public KnownBassFixture, public ::testing::WithParamInterface<KickProfile>
{
};

TEST_P (KickMatchTest, OverlapSetsTiltAndRatio)
{
    for (const auto& [bin, height] : GetParam().bins)
        group.kickBands[bandOnBin (bin)] = height;
    const auto s = computeLearnSettings (analyser, group, 0.5f);
    EXPECT_EQ (s.kickMatch, GetParam().match);
    EXPECT_NEAR (s.matchAmount, GetParam().overlap, 0.002f);
    EXPECT_NEAR (s.learnTilt, GetParam().learnTilt, 0.03f);
    EXPECT_NEAR (s.learnRatio, GetParam().learnRatio, 0.005f);
}

// Bin 24 (281 Hz) is far from the bass: a kick band there only sets the kick's maximum. The overlap is
// the best of min(bass / bass max, kick / kick max) over the bands from 30 to 300 Hz.
INSTANTIATE_TEST_SUITE_P (
    KnownBass, KickMatchTest,
    ::testing::Values (KickProfile { "FullHeightOnTheFundamental", { { 7, 0.4f } }, true, 1.0f, 12.0f, 4.5f },
                       KickProfile { "SixTenthsOnTheFundamental", { { 7, 0.24f }, { 24, 0.4f } }, true, 0.6f, 10.4f, 3.5f },
                       KickProfile { "OnTheFundamentalsNeighbour", { { 6, 0.4f } }, true, 0.5f, 10.0f, 3.25f },
                       KickProfile { "JustAboveTheMatchLine", { { 7, 0.024f }, { 24, 0.4f } }, true, 0.06f, 8.24f, 2.15f },
                       KickProfile { "JustBelowTheMatchLine", { { 7, 0.016f }, { 24, 0.4f } }, false, 0.0f, 8.0f, 3.0f },
                       KickProfile { "AwayFromTheBass", { { 24, 0.4f } }, false, 0.0f, 8.0f, 3.0f }),
    [] (const ::testing::TestParamInfo<KickProfile>& row) { return std::string (row.param.name); });

TEST_F (KnownBassFixture, ThresholdSitsThreeDecibelsUnderTheKickReference)
{
    const struct { float kickHold; float thresholdDb; } cases[] = {
        { 0.5f, -9.0206f },   // -6.0206 dB - 3
        { 0.05f, -29.0206f }, // -26.0206 dB - 3
        { 0.0011f, -60.0f },  // -62.17 dB, held at the lowest threshold
        { 2.0f, 0.0f },       // +3.02 dB, held at 0 dB
    };
    for (const auto& c : cases)
    {
        const auto s = computeLearnSettings (analyser, group, c.kickHold);
        EXPECT_TRUE (s.hasKickReference) << c.kickHold;
        EXPECT_NEAR (s.learnThresholdDb, c.thresholdDb, 1e-3) << c.kickHold;
    }
    EXPECT_FALSE (computeLearnSettings (analyser, group, 0.001f).hasKickReference) << "0.001 or less is no kick";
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

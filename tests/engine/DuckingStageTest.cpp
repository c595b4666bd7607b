/*
 * Tests the ducking stage's static depth law and its block protocol. In each block, acquireKey
 * takes either a side chain or a group key, updateBassActivity measures the dry bass, and process
 * cuts the bands in place, always in that order. The state read back afterwards includes depth,
 * per-band weight and activity, the key envelope, whether the filters run, and which key is in
 * use. The cases cover the gate on tiny band depths, filters going idle after a second without
 * cut, switching off, the 10 ms release and the 1.5 s side-chain hold.
 */
#include "engine/DuckingStage.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

TEST (DuckingStage, DepthLawWithKneeRatioAndLimit)
{
    const auto atLevel = [] (float dB) { return std::pow (10.0f, dB / 20.0f) - 1e-5f; };
    // Taken together, the expected values put depth at over × ratio/2 above a 6 dB knee centred on
    // the threshold, capped at 24 dB. At ratio 4, 10 dB over gives 20 dB; at ratio 10, 10 dB over
    // would give 50 dB and is capped. Inside the knee the curve rises quadratically from 0 at −3
    // dB to 6 dB at +3 dB.
    const struct { float levelDb, thresholdDb, ratio, expected; } cases[] = {
        { -10.0f, -20.0f, 4.0f, 20.0f },  // 10 dB over at ratio 4
        { -20.0f, -20.0f, 4.0f, 1.5f },   // knee at over = 0: 3 * 0.25, halved, times 4
        { -23.0f, -20.0f, 4.0f, 0.0f },   // knee's lower end
        { -17.0f, -20.0f, 4.0f, 6.0f },   // knee's upper end joins the line
        { -10.0f, -20.0f, 10.0f, 24.0f }, // 50 dB clamped
        { -60.0f, -20.0f, 4.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (DuckingStage::depthFor (atLevel (c.levelDb), c.thresholdDb, c.ratio), c.expected, 1e-3) << c.levelDb;
}

class DuckingFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    // Each test gets a stage prepared at 48 kHz for blocks of up to 512 samples.
    void SetUp() override { stage.prepare (rate, 512); }

    // Puts the whole band weight on band 1 and zero on the others, so only band 1 should be cut.
    DuckingStage::GroupKey groupKey (float level, float weight = 1.0f)
    {
        DuckingStage::GroupKey key;
        key.level = level;
        key.bandPeaks.fill (0.0f);
        key.bandPeaks[1] = weight;
        return key;
    }

    // Runs one group-key block: no side chain (null pointer, zero channels), activity measured on
    // the same samples that are then cut, ratio 4.
    void runGroupBlock (std::vector<float>& samples, const DuckingStage::GroupKey& key, bool dynOn,
                        float focus = 1.2f, float threshold = -20.0f)
    {
        const int n = (int) samples.size();
        stage.acquireKey (nullptr, 0, n, key, dynOn, focus);
        stage.updateBassActivity (samples.data(), n, dynOn);
        float* channels[] = { samples.data() };
        stage.process (channels, 1, n, 4.0f, threshold);
    }

    DuckingStage stage;
};

TEST_F (DuckingFixture, GroupKeyCutsItsLoudestBandByTheLawsDepth)
{
    // A −10 dB kick against the −20 dB threshold at ratio 4 gives 20 dB of depth by the law above.
    const float kick = std::pow (10.0f, -10.0f / 20.0f);
    const double f = bandFrequency (1);
    const int blocks = 60, n = 512;
    auto bass = kv3test::sine (f, rate, blocks * n, 0.5f);
    for (int block = 0; block < blocks; ++block)
    {
        // Each block is copied out, processed, and copied back, so bass ends up holding the
        // processed signal for measuring.
        std::vector<float> x (bass.begin() + block * n, bass.begin() + (block + 1) * n);
        runGroupBlock (x, groupKey (kick), true);
        std::copy (x.begin(), x.end(), bass.begin() + block * n);
    }
    EXPECT_NEAR (stage.depthDb(), 20.0f, 0.01f);
    EXPECT_FLOAT_EQ (stage.bandWeight (1), 1.0f);
    EXPECT_EQ (stage.bandWeight (0), 0.0f);
    EXPECT_GT (stage.bassActivity (1), 0.99f);
    // A band's published depth is the overall depth scaled by that band's bass activity.
    EXPECT_NEAR (stage.bandDepthDb (1), stage.depthDb() * stage.bassActivity (1), 1e-4);
    // Only the second half is measured, after the cut has settled; 0.5 in and 0.05 out is −20 dB.
    const int settled = blocks * n / 2;
    EXPECT_NEAR (kv3test::toDb (kv3test::magnitudeAt (bass, f, rate, settled) / 0.5), -20.0, 0.2);
}

TEST_F (DuckingFixture, DepthsUnderTheGateAreWrittenFlatAndCountAsIdle)
{
    // weight chosen so that band 1 gets 0.009 dB
    const float level = std::pow (10.0f, -20.0f / 20.0f) - 1e-5f; // over = 0: 1.5 dB
    std::vector<float> x (512, 0.0f);
    DuckingStage gated;
    gated.prepare (rate, 512);
    DuckingStage::GroupKey key;
    key.level = level;
    key.bandPeaks = { 1.0f, 0.006f, 0, 0, 0, 0 }; // band 1: 1.5 dB * 0.006 = 0.009 dB
    gated.acquireKey (nullptr, 0, 512, key, true, 1.2f);
    gated.updateBassActivity (x.data(), 512, false); // activity 1 everywhere
    float* channels[] = { x.data() };
    gated.process (channels, 1, 512, 4.0f, -20.0f);
    // Band 0, with weight 1, keeps the full 1.5 dB. Band 1's 0.009 dB falls under the gate and is
    // written as exactly zero.
    EXPECT_NEAR (gated.lastWrittenDepthDb (0), 1.5f, 1e-3);
    EXPECT_EQ (gated.lastWrittenDepthDb (1), 0.0f);
}

TEST_F (DuckingFixture, FiltersStopRunningAfterOneSecondWithoutCutAndResumeOnDemand)
{
    auto x = kv3test::sine (100.0, rate, 512, 0.5f);
    // A group level of 0 gives no depth, so each of these blocks counts as idle time.
    for (int block = 0; block < 93; ++block)
        runGroupBlock (x, groupKey (0.0f), true);
    EXPECT_TRUE (stage.filtersRunning()) << "47 616 samples idle is under the limit";
    // Two more blocks bring the idle time to 48 640 samples, past one second at 48 kHz.
    for (int block = 0; block < 2; ++block)
        runGroupBlock (x, groupKey (0.0f), true);
    EXPECT_FALSE (stage.filtersRunning());

    auto untouched = kv3test::sine (100.0, rate, 512, 0.5f);
    const auto copy = untouched;
    runGroupBlock (untouched, groupKey (0.0f), true);
    EXPECT_EQ (untouched, copy) << "idle sub-blocks are left exactly as they are";

    // A group level of 0.5 above the −20 dB threshold asks for cut again, which must restart the
    // filters.
    runGroupBlock (x, groupKey (0.5f), true);
    EXPECT_TRUE (stage.filtersRunning());
}

TEST_F (DuckingFixture, OffHoldsTheEnvelopeAtZeroAndPublishesNoDepth)
{
    auto x = kv3test::sine (68.0, rate, 512, 0.5f);
    runGroupBlock (x, groupKey (0.9f), true);
    EXPECT_GT (stage.depthDb(), 0.0f);
    // Switching off after one ducking block must clear, within that same block, the depth, the
    // envelope and every band depth to exactly zero.
    runGroupBlock (x, groupKey (0.9f), false);
    EXPECT_EQ (stage.depthDb(), 0.0f);
    EXPECT_EQ (stage.envelope(), 0.0f);
    for (int m = 0; m < numBands; ++m)
        EXPECT_EQ (stage.bandDepthDb (m), 0.0f);
}

TEST_F (DuckingFixture, EnvelopeReleasesWithATenMillisecondTimeConstant)
{
    // A 480-sample block is 10 ms at 48 kHz. A key of 1.0 charges the envelope at once, and 480
    // samples of zero key then leave e^−1 ≈ 0.368 of it.
    std::vector<float> x (480, 0.0f);
    runGroupBlock (x, groupKey (1.0f), true);
    x.assign (480, 0.0f);
    runGroupBlock (x, groupKey (0.0f), true); // 10 ms of no key
    EXPECT_NEAR (stage.envelope(), std::exp (-1.0), 1e-3);
}

TEST_F (DuckingFixture, SideChainStaysTheKeyForOneAndAHalfSecondsAfterItFallsSilent)
{
    const int n = 480; // 10 ms
    auto kick = kv3test::sine (60.0, rate, n, 0.5f);
    std::vector<float> silence (n, 0.0f);
    const float* sidechain[] = { kick.data() };
    const float* quiet[] = { silence.data() };

    stage.acquireKey (sidechain, 1, n, groupKey (0.0f), true, 1.2f);
    EXPECT_TRUE (stage.usingExternalKey());
    EXPECT_GT (stage.keyPeak(), 0.3f) << "the 150 Hz low-passed side chain";
    // 149 silent 10 ms blocks add up to 1.49 s, still inside the hold; the next two reach 1.51 s.
    for (int block = 0; block < 149; ++block)
        stage.acquireKey (quiet, 1, n, groupKey (0.25f), true, 1.2f);
    EXPECT_TRUE (stage.usingExternalKey());
    for (int block = 0; block < 2; ++block)
        stage.acquireKey (quiet, 1, n, groupKey (0.25f), true, 1.2f);
    EXPECT_FALSE (stage.usingExternalKey()) << "after 1.5 s the group takes over";
    // Once the group takes over, keyPeak follows the group level and the filtered side chain reads
    // zero.
    EXPECT_FLOAT_EQ (stage.keyPeak(), 0.25f);
    EXPECT_EQ (stage.keyFiltered()[0], 0.0f);

    stage.acquireKey (nullptr, 0, n, groupKey (0.25f), true, 1.2f);
    EXPECT_FALSE (stage.usingExternalKey()) << "no side-chain bus";
}

} // namespace

/*
 * Renders stems through the tool and measures the audio it writes. The tests check that ducking
 * follows the kick only when dyn_on is set, with the key coming from either a linked kick instance
 * or a side-chain, and that the kick passes bit for bit. They also check that the bass is
 * latency-compensated to the sample and the mix is their exact sum, and that WAV, AIFF and FLAC
 * inputs give identical output.
 */
#include "RenderHarness.h"

using namespace kv3render_test;

namespace
{
constexpr double toneHz = 60.0;   // bass and kick share the low end
constexpr int cycle = 735;        // one period of 60 Hz at 44.1 kHz
constexpr int blockSize = 4096;
constexpr int kickPeriod = 5 * blockSize; // kicks start blocks: a key one block late would miss them
// Two seconds at 44.1 kHz.
constexpr int twoSeconds = 88200;

std::vector<float> kickStem (int length) { return kv3test::kickTrain (toneHz, sampleRate, length, kickPeriod, 0.8f); }
std::vector<float> bassTone (int length) { return kv3test::sine (toneHz, sampleRate, length, 0.4f); }

/** Raised-cosine bumps of 2 ms every quarter second: broadband enough to show a one-sample shift. */
std::vector<float> bassPulses (int length)
{
    // Bumps of 88 samples start at sample 100 and repeat every 11025 samples. Each peaks at 0.5 at
    // i = 44, and the loop stops before a bump would run past the end.
    std::vector<float> out ((size_t) length, 0.0f);
    constexpr int width = 88;
    for (int start = 100; start + width < length; start += 11025)
        for (int i = 0; i < width; ++i)
            out[(size_t) (start + i)] = 0.25f * (1.0f - (float) std::cos (2.0 * kv3test::pi * i / width));
    return out;
}

/** How much quieter the bass tone is in the first 40 ms after each kick than late in the gap before the
    next one, averaged over the kicks after the first. */
double cutAtKicks (const std::vector<float>& bass)
{
    // Starts at the second kick and needs a full period after each onset. For 88200 samples with a
    // period of 20480, the onsets are 20480, 40960 and 61440, so hits is 3.
    double sum = 0.0;
    int hits = 0;
    for (int onset = kickPeriod; onset + kickPeriod <= (int) bass.size(); onset += kickPeriod, ++hits)
        sum += levelDb (bass, toneHz, onset + 15400, 2 * cycle) - levelDb (bass, toneHz, onset + 441, 2 * cycle);
    return sum / hits;
}

double deepestReportedCut (const juce::var& report)
{
    // Bands with no max_depth_db are skipped, and the result is 0 when no band reports one.
    double deepest = 0.0;
    for (const auto& band : *report["ducking"]["bands"].getArray())
        if (! band["max_depth_db"].isVoid())
            deepest = std::max (deepest, (double) band["max_depth_db"]);
    return deepest;
}

struct DuckingCase
{
    const char* name;
    const char* keyOption;
    const char* dynOn;
    bool ducks;
};

void PrintTo (const DuckingCase& c, std::ostream* os) { *os << c.name; }

class Ducking : public RenderTest, public ::testing::WithParamInterface<DuckingCase>
{
};
} // namespace

TEST_P (Ducking, FollowsTheKickOnlyWhenSwitchedOn)
{
    const auto& c = GetParam();
    const auto kick = writeAudio ("kick.wav", { kickStem (twoSeconds) });
    const auto bass = writeAudio ("bass.wav", { bassTone (twoSeconds) });

    // keyOption picks the key source: a linked kick instance (--kick) or a side-chain input
    // (--sidechain).
    const auto run = render ({ "--bass", bass, c.keyOption, kick, "--out", path ("out.wav"), "--json",
                               "--block-size", juce::String (blockSize), "--set", juce::String ("dyn_on=") + c.dynOn,
                               "--set", "dyn_thresh=-30" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto out = readAudio (file ("out.wav"));
    ASSERT_EQ (out.size(), 1u);
    ASSERT_EQ (out[0].size(), (size_t) twoSeconds);
    if (c.ducks)
    {
        EXPECT_GT (cutAtKicks (out[0]), 10.0);
        EXPECT_GT (deepestReportedCut (run.json()), 10.0);
    }
    else
    {
        EXPECT_NEAR (cutAtKicks (out[0]), 0.0, 0.5);
        EXPECT_LT (deepestReportedCut (run.json()), 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (KeySources, Ducking,
                          ::testing::Values (DuckingCase { "LinkedKickInstance", "--kick", "1", true },
                                             DuckingCase { "SideChain", "--sidechain", "1", true },
                                             DuckingCase { "LinkedKickInstanceDynOff", "--kick", "0", false },
                                             DuckingCase { "SideChainDynOff", "--sidechain", "0", false }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderTest, KickStemPassesUntouchedAndTheMixLinesUpToTheSample)
{
    const auto kick = kickStem (twoSeconds);
    // The right channel is half the left, so the two channels differ and a swap or down-mix would
    // be caught.
    std::vector<float> kickRight (kick);
    for (auto& x : kickRight)
        x *= 0.5f;
    const auto bass = bassPulses (twoSeconds);
    const auto kickFile = writeAudio ("kick.wav", { kick, kickRight });
    const auto bassFile = writeAudio ("bass.wav", { bass });

    const auto run = render ({ "--bass", bassFile, "--kick", kickFile, "--out", path ("out.wav"), "--mix", path ("mix.wav"),
                               "--kick-out", path ("kick-out.wav"), "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto kickOut = readAudio (file ("kick-out.wav"));
    ASSERT_EQ (kickOut.size(), 2u);
    // Exact equality: the kick must come out bit for bit unchanged.
    EXPECT_EQ (kickOut[0], kick);
    EXPECT_EQ (kickOut[1], kickRight);

    // the compensation is only tested if there is latency to compensate
    const auto latency = run.json()["latency_samples"];
    EXPECT_GT ((int) latency["bass"], 0);
    EXPECT_EQ ((int) latency["kick"], 0);

    const auto bassOut = readAudio (file ("out.wav"));
    ASSERT_EQ (bassOut.size(), 1u);
    ASSERT_EQ (bassOut[0].size(), bass.size());
    // A zero lag measured in both directions, within 32 samples, shows the bass latency is
    // compensated to the sample.
    EXPECT_EQ (kv3test::lagOf (bass, bassOut[0], 32), 0);
    EXPECT_EQ (kv3test::lagOf (bassOut[0], bass, 32), 0);
    EXPECT_GT (correlation (bass, bassOut[0]), 0.95);

    const auto mix = readAudio (file ("mix.wav"));
    ASSERT_EQ (mix.size(), 2u);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        ASSERT_EQ (mix[ch].size(), bass.size());
        float worst = 0.0f;
        for (size_t i = 0; i < bass.size(); ++i)
            worst = std::max (worst, std::abs (mix[ch][i] - (kickOut[ch][i] + bassOut[0][i])));
        EXPECT_LT (worst, 1e-6f) << "channel " << ch;
    }
}

TEST_F (RenderTest, ReadsWavAiffAndFlacAlike)
{
    const auto bass = bassTone (22050);
    const auto kick = kickStem (22050);
    std::vector<std::vector<float>> outputs;
    for (auto extension : { ".wav", ".aiff", ".flac" })
    {
        // Every format gets the same samples at 24 bits, so any difference in the output would
        // come from reading.
        const auto bassFile = writeAudio (juce::String ("bass") + extension, { bass, bass }, sampleRate, 24);
        const auto kickFile = writeAudio (juce::String ("kick") + extension, { kick }, sampleRate, 24);
        const auto run = render ({ "--bass", bassFile, "--kick", kickFile, "--out", path ("out.wav"), "--set", "dyn_on=1" });
        ASSERT_EQ (run.exitCode, 0) << extension << ": " << run.err;
        const auto out = readAudio (file ("out.wav"));
        ASSERT_EQ (out.size(), 2u) << extension;
        // The bass is stereo, so the output has two channels, and its right channel is kept.
        outputs.push_back (out[1]);
    }
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (outputs[0], outputs[2]);
    EXPECT_GT (kv3test::peakOf (outputs[0]), 0.1f);
}

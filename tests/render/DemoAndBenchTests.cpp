#include "RenderHarness.h"

#include <map>

using namespace kv3render_test;

namespace
{
void expectSumOf (const Channels& mix, const Channels& a, const Channels& b)
{
    ASSERT_EQ (mix.size(), a.size());
    ASSERT_EQ (mix[0].size(), a[0].size());
    float worst = 0.0f;
    for (size_t ch = 0; ch < mix.size(); ++ch)
        for (size_t i = 0; i < mix[ch].size(); ++i)
            worst = std::max (worst, std::abs (mix[ch][i] - (a[ch][i] + b[std::min (ch, b.size() - 1)][i])));
    EXPECT_LT (worst, 1e-6f);
}
} // namespace

TEST_F (RenderTest, DemoWritesItsStemsAndMixesWithTheBassDuckedUnderTheKick)
{
    const auto run = render ({ "--out-dir", path ("demo"), "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();
    EXPECT_EQ (r["mode"].toString(), "kick+bass");

    std::map<juce::String, Channels> audio;
    for (auto name : { "kick", "bass-dry", "bass", "mix", "mix-dry" })
    {
        audio[name] = readAudio (file ("demo").getChildFile (juce::String (name) + ".wav"));
        ASSERT_FALSE (audio[name].empty()) << name;
        EXPECT_EQ (audio[name][0].size(), (size_t) (r["seconds"].operator double() * sampleRate)) << name;
        EXPECT_LT (kv3test::peakOf (audio[name][0]), 1.0f) << name << " must not clip";
    }
    expectSumOf (audio["mix"], audio["kick"], audio["bass"]);
    expectSumOf (audio["mix-dry"], audio["kick"], audio["bass-dry"]);

    // kick and bass share the low end, and the bass makes room at the kicks
    const auto kickLow = kv3test::magnitudeAt (audio["kick"][0], 60.0, sampleRate, 0, 22050);
    const auto bassLow = kv3test::magnitudeAt (audio["bass-dry"][0], 55.0, sampleRate, 0, 22050);
    EXPECT_GT (kickLow, 0.01);
    EXPECT_GT (bassLow, 0.05);
    double deepest = 0.0;
    for (const auto& band : *r["ducking"]["bands"].getArray())
        deepest = std::max (deepest, band["max_depth_db"].isVoid() ? 0.0 : (double) band["max_depth_db"]);
    EXPECT_GT (deepest, 6.0);
}

TEST_F (RenderTest, BenchPrintsAPositiveRealTimeFactorAndWritesNothing)
{
    const auto run = render ({ "--bench", "--json", "--sample-rate", "48000", "--block-size", "256" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();
    EXPECT_GT ((double) r["realtime_factor"], 0.0) << run.out;
    EXPECT_GE ((int) r["passes"], 1);
    EXPECT_EQ ((double) r["sample_rate"], 48000.0);
    EXPECT_EQ ((int) r["block_size"], 256);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RenderTest, DemoSoundsTheSameAtAnyBlockSize)
{
    // The instances share the render's timeline, so the linked key lines up with the kick in blocks
    // of 64 as in blocks of 2048: the processed bass matches in every 50 ms window, the first included
    // (the output gain and the bass's band activity start from the first block, not from defaults that
    // each block length leaves at its own pace).
    std::map<int, Channels> bass;
    for (int block : { 64, 2048 })
    {
        const auto folder = "demo-" + juce::String (block);
        const auto run = render ({ "--out-dir", path (folder), "--block-size", juce::String (block) });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        bass[block] = readAudio (file (folder).getChildFile ("bass.wav"));
        ASSERT_FALSE (bass[block].empty());
    }

    const auto& small = bass[64][0];
    const auto& large = bass[2048][0];
    ASSERT_EQ (small.size(), large.size());
    const int window = (int) (0.05 * sampleRate);
    for (int start = 0; start + window <= (int) small.size(); start += window)
    {
        const auto rmsDb = [&] (const std::vector<float>& x) {
            double sum = 0.0;
            for (int i = start; i < start + window; ++i)
                sum += (double) x[(size_t) i] * x[(size_t) i];
            return 10.0 * std::log10 (std::max (1e-20, sum / window));
        };
        EXPECT_LT (std::abs (rmsDb (small) - rmsDb (large)), 0.5) << "window at " << start / sampleRate << " s";
    }
}

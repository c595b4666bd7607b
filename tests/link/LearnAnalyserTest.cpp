/*
 * Checks LearnAnalyser, which frames incoming audio for a spectrum and, during a learn pass,
 * counts active frames towards a five-second goal, sums power spectra and tracks loud blocks and
 * key peaks. Quiet input never counts, the countdown stops at zero, and harmonicRatio reads a
 * summed spectrum.
 */
#include "link/LearnAnalyser.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// Feeds the signal in blocks of the given size, with a shorter last block taking the rest, the
// same buffer as both inputs and a key peak of 0.
void feedSignal (LearnAnalyser& analyser, const std::vector<float>& x, bool learning, int block = 512)
{
    for (size_t start = 0; start < x.size(); start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, x.size() - start);
        analyser.feed (x.data() + start, x.data() + start, n, learning, 0.0f);
    }
}

TEST (LearnAnalyser, APassNeedsFiveSecondsOfActiveFrames)
{
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    analyser.start();
    // Five seconds at 48 kHz is 5 × 48000 = 240000 samples.
    EXPECT_EQ (analyser.remainingSamples(), 240000);

    // 3072 samples fill the history; every 1024 after that is a frame
    const int framesWanted = 234;
    feedSignal (analyser, kv3test::sine (100.0, 48000.0, 3072 + 1024 * framesWanted, 0.5f), true, 1024);
    EXPECT_EQ (analyser.activeFrames(), 234);
    // Each active frame counts 1024 samples: 240000 - 234 × 1024 = 384.
    EXPECT_EQ (analyser.remainingSamples(), 384) << "234 frames are not enough";
    feedSignal (analyser, kv3test::sine (100.0, 48000.0, 1024, 0.5f), true, 1024);
    EXPECT_EQ (analyser.activeFrames(), 235);
    // 235 × 1024 = 240640 passes the 240000 goal.
    EXPECT_LE (analyser.remainingSamples(), 0);
}

TEST (LearnAnalyser, CountdownStopsAtZeroWhileLearningGoesOn)
{
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    analyser.start();
    // a Kick left in learn keeps feeding for hours: the count must not run on towards overflow
    feedSignal (analyser, kv3test::sine (100.0, 48000.0, 48000 * 8, 0.5f), true, 4096);
    // Eight seconds exceed the five-second goal, and the count stays at zero.
    EXPECT_EQ (analyser.remainingSamples(), 0);
}

TEST (LearnAnalyser, SilenceAndQuietFramesNeverCountDown)
{
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    analyser.start();
    feedSignal (analyser, std::vector<float> (48000 * 6, 0.0f), true);
    feedSignal (analyser, kv3test::sine (100.0, 48000.0, 48000, 0.0005f), true); // about -69 dB RMS
    EXPECT_EQ (analyser.activeFrames(), 0);
    EXPECT_EQ (analyser.remainingSamples(), 240000);
}

TEST (LearnAnalyser, SpectrumPeaksAtTheSineOnTheFrameworkScale)
{
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    feedSignal (analyser, kv3test::sine (1500.0, 48000.0, 48000, 1.0f), false);
    const auto& spectrum = analyser.inputSpectrum();
    // A bin is 48000 / 4096 = 11.71875 Hz, and 128 × 11.71875 = 1500.
    const int bin = 128; // 1500 Hz is exactly bin 128
    for (int k = 0; k < LearnAnalyser::numBins; ++k)
    {
        // The two bins on each side are skipped, since the Hann window spreads the tone into its
        // neighbours.
        if (std::abs (k - bin) > 2)
        {
            ASSERT_LT (spectrum[(size_t) k].get(), spectrum[bin].get() * 0.01f) << k;
        }
    }
    // a unit sine through a Hann window normalised to sum 4096 gives 4096 / 2 at its bin
    EXPECT_NEAR (spectrum[bin].get(), 0.5f, 0.01f);
    EXPECT_EQ (analyser.activeFrames(), 0) << "outside a pass nothing is summed";
    EXPECT_EQ (analyser.powerSpectrumSum()[bin].get(), 0.0f);
}

TEST (LearnAnalyser, LoudBlocksAndKeyPeaksAreMeasuredWhileLearning)
{
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    analyser.start();
    const auto x = kv3test::sine (100.0, 48000.0, 480, 0.5f);
    // One 100 Hz period is exactly 480 samples at 48 kHz, so each loud block's mean square is 0.5²
    // / 2 = 0.125; the quiet block is too soft to count, and the key peak kept is the larger of
    // 0.3 and 0.2.
    analyser.feed (x.data(), x.data(), 480, true, 0.3f);
    analyser.feed (x.data(), x.data(), 480, true, 0.2f);
    const std::vector<float> quiet (480, 0.0001f);
    analyser.feed (quiet.data(), quiet.data(), 480, true, 0.0f);
    EXPECT_EQ (analyser.loudBlocks(), 2);
    EXPECT_NEAR (analyser.meanSquareSum(), 2 * 0.125, 1e-3);
    EXPECT_FLOAT_EQ (analyser.keyPeakMax(), 0.3f);
}

TEST (LearnAnalyser, HarmonicRatioOfAPureToneIsOneAndOfARichToneHigher)
{
    const float rate = 48000.0f;
    const auto magnitudesOf = [rate] (const std::vector<float>& x)
    {
        LearnAnalyser analyser;
        analyser.setSampleRate (rate);
        analyser.start();
        feedSignal (analyser, x, true);
        std::vector<float> a (LearnAnalyser::numBins);
        for (size_t k = 0; k < a.size(); ++k)
            a[k] = analyser.powerSpectrumSum()[k].get() > 0 ? std::sqrt (analyser.powerSpectrumSum()[k].get()) : 0.0f;
        return a;
    };

    const auto pure = magnitudesOf (kv3test::sine (80.0, rate, 16384, 0.5f));
    EXPECT_NEAR (LearnAnalyser::harmonicRatio (pure.data(), rate), 1.0, 0.1);

    auto rich = kv3test::sine (80.0, rate, 16384, 0.5f);
    for (int h = 2; h <= 6; ++h)
    {
        const auto partial = kv3test::sine (80.0 * h, rate, 16384, 0.5f / (float) h);
        for (size_t i = 0; i < rich.size(); ++i)
            rich[i] += partial[i];
    }
    // Five partials at 2 to 6 times 80 Hz with falling amplitude raise the ratio above 1.5.
    EXPECT_GT (LearnAnalyser::harmonicRatio (magnitudesOf (rich).data(), rate), 1.5);

    const std::vector<float> silent (LearnAnalyser::numBins, 0.0f);
    // An all-zero spectrum must give a negative result.
    EXPECT_LT (LearnAnalyser::harmonicRatio (silent.data(), rate), 0.0);
}
} // namespace

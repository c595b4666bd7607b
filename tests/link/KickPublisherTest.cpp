/*
 * Checks KickPublisher's measuring low-pass, whose cutoff follows the learned detect frequency
 * clamped to 40..800 Hz and outlives a new prepare. Also checks how it publishes a learn spectrum
 * into a KickSlot's bands, taking the largest bin per band and publishing again for a new or
 * forgotten slot.
 */
#include "link/KickPublisher.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

// Measures one second of a unit sine at 48 kHz; the first half lets the filter settle, and only
// the second half's result is returned.
double peakThrough (KickPublisher& publisher, double frequency, float detectHz)
{
    const auto x = kv3test::sine (frequency, 48000.0, 48000, 1.0f);
    publisher.measure (x.data(), 24000, detectHz); // settle
    return publisher.measure (x.data() + 24000, 24000, detectHz);
}

TEST (KickPublisher, LowPassFollowsTheLearnedFrequencyWithinFortyToEightHundredHertz)
{
    // 30 Hz clamps up to 40 and 1000 Hz down to 800, and a sine at the resulting cutoff should
    // come out near -3 dB.
    const struct { float detectHz, cutoff; } cases[] = { { 30.0f, 40.0f }, { 150.0f, 150.0f }, { 1000.0f, 800.0f } };
    for (const auto& c : cases)
    {
        KickPublisher publisher;
        publisher.prepare (48000.0, 48000);
        EXPECT_NEAR (kv3test::toDb (peakThrough (publisher, c.cutoff, c.detectHz)), -3.0, 0.1) << c.detectHz;
        EXPECT_EQ (publisher.cutoffHz(), c.cutoff);
    }
}

TEST (KickPublisher, PreparingAgainKeepsTheLearnedCutoff)
{
    KickPublisher publisher;
    publisher.prepare (48000.0, 48000);
    const double before = peakThrough (publisher, 200.0, 100.0f);
    publisher.prepare (48000.0, 48000);
    EXPECT_NEAR (peakThrough (publisher, 200.0, 100.0f), before, 1e-3)
        << "fresh coefficients after a prepare must not stay at the default cutoff";
}

TEST (KickPublisher, SpectrumBandsTakeTheLargestBinOfTheirRange)
{
    BandMap map;
    map.compute (48000.0);
    LearnAnalyser::Spectrum spectrum {};
    spectrum[53] = 0.1f;
    spectrum[55] = 0.3f;
    spectrum[56] = 0.9f; // outside band 128's bins 53..55
    KickSlot slot;
    KickPublisher::publishSpectrum (slot, spectrum, map);
    EXPECT_FLOAT_EQ (slot.bands[128].get(), 0.3f);
    EXPECT_EQ (slot.bands[0].get(), 0.0f);
}
} // namespace

namespace
{
TEST (KickPublisher, RepublishesWhenTheSpectrumOrTheSlotChanges)
{
    using namespace kv3;
    BandMap map;
    map.compute (48000.0);
    LearnAnalyser analyser;
    analyser.setSampleRate (48000.0f);
    KickPublisher publisher;
    publisher.prepare (48000.0, 512);
    KickSlot first, second;

    const auto tone = kv3test::sine (1000.0, 48000.0, 4096, 0.5f);
    analyser.feed (tone.data(), tone.data(), 4096, false, 0.0f);
    publisher.publishSpectrumIfChanged (first, analyser, map);
    const int band = 193; // holds bin 85, 996 Hz
    EXPECT_GT (first.bands[band].get(), 0.0f);

    // The analyser has not changed, yet a different slot is still filled.
    publisher.publishSpectrumIfChanged (second, analyser, map);
    EXPECT_EQ (second.bands[band].get(), first.bands[band].get()) << "a new slot gets the spectrum at once";

    second.bands[band] = 0.0f; // as a release and a new claim of the same slot would leave it
    // After forgetting, the same slot with the same spectrum is published again, restoring the
    // cleared band.
    publisher.forgetPublishedSlot();
    publisher.publishSpectrumIfChanged (second, analyser, map);
    EXPECT_EQ (second.bands[band].get(), first.bands[band].get());
}
} // namespace

#pragma once

#include "engine/Biquad.h"
#include "link/GroupBus.h"
#include "link/LearnAnalyser.h"

#include <vector>

namespace kv3
{
/** The Kick role's measurement: the kick low-passed at the learned kick frequency, its block peak,
    and its spectrum gathered into the group's 256 bands. */
class KickPublisher
{
public:
    void prepare (double sampleRate, int maxBlockSize);

    /** Low-passes the first input channel at detectHz (clamped to 40..800 Hz) and returns the peak. */
    float measure (const float* input, int n, float detectHz) noexcept;

    static void publishSpectrum (KickSlot& slot, const LearnAnalyser::Spectrum& spectrum, const BandMap& map) noexcept;

    /** Publishes the analyser's spectrum into the slot when the spectrum or the slot has changed since
        the last block: the spectrum moves once per 1024 samples, blocks come more often. */
    void publishSpectrumIfChanged (KickSlot& slot, const LearnAnalyser& analyser, const BandMap& map) noexcept;

    /** Called in blocks that publish nothing, so that the next publish is never skipped. */
    void forgetPublishedSlot() noexcept { publishedSlot = nullptr; }

    float cutoffHz() const noexcept { return lowpassHz; }
    /** The last measured block after the low-pass. */
    const float* lowpassed() const noexcept { return kickBuffer.data(); }

private:
    Filter lowpass;
    std::vector<float> kickBuffer;
    double sampleRate = 44100.0;
    float lowpassHz = -1.0f;
    const KickSlot* publishedSlot = nullptr;
    std::uint32_t publishedFrame = 0;
};
} // namespace kv3

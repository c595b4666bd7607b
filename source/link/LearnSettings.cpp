/*
 * Turns a finished Bass analysis into suggested control settings. Three helpers each read the
 * LearnAnalyser's accumulated sums: centroidPivot gives the pivot frequency, harmonicTiltBase the
 * base tilt, and kickOverlap compares the bass spectrum with the group's kick bands.
 * computeLearnSettings combines them, adding kick matching when the overlap is large enough and a
 * threshold and ratio when a kick level is known.
 */
#include "link/LearnSettings.h"

#include <juce_core/juce_core.h>

namespace kv3
{
namespace
{
    float centroidPivot (const LearnAnalyser& analyser) noexcept
    {
        // With no analysed frames there is no spectrum to average, so the pivot falls back to 100
        // Hz, the struct's default.
        if (analyser.activeFrames() <= 0)
            return 100.0f;
        const auto& weighted = analyser.weightedSpectrumSum();
        const float fs = analyser.sampleRate();
        double s = 0.0, t = 0.0;
        for (int k = 1; k < LearnAnalyser::numBins; ++k)
        {
            // Bin k of the 4096-point transform lies at k * fs / 4096 Hz. At 48 kHz bin 4 is about
            // 46.9 Hz, so only bins between 40 and 400 Hz weigh in.
            const float f = (float) k * fs / 4096.0f;
            if (f < 40.0f || f > 400.0f)
                continue;
            s += weighted[(size_t) k].get();
            t += (double) f * weighted[(size_t) k].get();
        }
        // This is the spectrum-weighted mean frequency, clamped to 40..300 Hz. A near-zero total
        // weight returns 100 Hz rather than dividing by it.
        return s > 0.000001 ? juce::jlimit (40.0f, 300.0f, (float) (t / s)) : 100.0f;
    }

    float harmonicTiltBase (const LearnAnalyser& analyser) noexcept
    {
        const auto frames = analyser.harmonicFrames();
        if (frames == 0)
            return 0.0f;
        const double meanRatio = analyser.harmonicRatioSum() / frames;
        // The result is linear in the mean ratio: 1.2 gives 10 + 3 = 13 and 3.0 gives 10 - 30 + 3
        // = -17, the two ends of the clamp, so ratios outside 1.2..3.0 saturate.
        return juce::jlimit (-17.0f, 13.0f, (float) ((10.0 - (meanRatio - 1.2) * 30.0 / 1.8) + 3.0));
    }

    /** How strongly kick and bass share the 30..300 Hz range, 0..1; negative when it cannot tell. */
    float kickOverlap (const LearnAnalyser& analyser, const GroupRecord& group) noexcept
    {
        const auto& weighted = analyser.weightedSpectrumSum();
        // Starting at 1e-9 keeps the later divisions finite. A maximum still at or below 1e-8 is
        // then caught below as no signal.
        float bassMax = 1e-9f, kickMax = 1e-9f;
        for (auto& v : weighted)
            bassMax = std::max (bassMax, v.get());
        for (auto& v : group.kickBands)
            kickMax = std::max (kickMax, v.get());
        if (analyser.activeFrames() <= 0 || bassMax <= 1e-8f || kickMax <= 1e-8f)
            return -1.0f;

        const float fs = analyser.sampleRate();
        float overlap = 0.0f;
        for (int j = 0; j < numSpectrumBands; ++j)
        {
            // Band centres spread logarithmically upward from 20 Hz, and only those between 30 and
            // 300 Hz are compared.
            const float centre = std::exp (((float) j + 0.5f) * std::log (1000.0f) / 256.0f) * 20.0f;
            if (centre < 30.0f || centre > 300.0f)
                continue;
            const int bin = juce::jlimit (0, 2047, (int) (centre * 4096.0f / fs));
            // Each side is normalised to its own peak, so the overlap is the highest band where
            // both are strong. For example, 0.8 of the bass peak against 0.4 of the kick peak
            // counts as 0.4.
            overlap = std::max (overlap, std::min (weighted[(size_t) bin].get() / bassMax,
                                                   group.kickBands[(size_t) j].get() / kickMax));
        }
        return overlap;
    }
} // namespace

LearnSettings computeLearnSettings (const LearnAnalyser& analyser, const GroupRecord& group, float kickLevelHold) noexcept
{
    LearnSettings settings;
    settings.pivotHz = centroidPivot (analyser);
    settings.tiltBase = harmonicTiltBase (analyser);
    settings.learnTilt = settings.tiltBase;

    const float overlap = kickOverlap (analyser, group);
    // Below 0.05, or at -1 when undecided, kick matching stays off and learnTilt keeps the base
    // tilt.
    if (overlap >= 0.05f)
    {
        settings.kickMatch = true;
        settings.matchAmount = juce::jlimit (0.0f, 1.0f, overlap);
        // Example: an overlap of 0.5 raises the tilt by 2 and, further down, sets the ratio to 2 +
        // 1.25 = 3.25.
        settings.learnTilt = juce::jlimit (-50.0f, 50.0f, settings.tiltBase + 4.0f * settings.matchAmount);
    }

    settings.kickRef = std::max (kickLevelHold, analyser.keyPeakMax());
    // 0.001 is -60 dB. A kick reference of 0.5 gives about -6 dB and so a threshold of about -9
    // dB.
    if (settings.kickRef > 0.001f)
    {
        settings.hasKickReference = true;
        const float refDb = std::max (20.0f * std::log10 (settings.kickRef), -100.0f);
        settings.learnThresholdDb = juce::jlimit (-60.0f, 0.0f, refDb - 3.0f);
        settings.learnRatio = settings.kickMatch ? juce::jlimit (1.0f, 10.0f, 2.0f + 2.5f * settings.matchAmount) : 3.0f;
    }
    return settings;
}
} // namespace kv3

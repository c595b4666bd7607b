/*
 * Runs learn passes for both roles. kickBlock follows the group's learnSerial through
 * takeGroupRequest, starts the analyser on a rising edge of the switch or a pending request, and
 * writes detectKickFrequency's result once the analyser's countdown reaches zero. bassEdge raises
 * the serial on a Bass's rising edge, and accumulateCorrelation feeds the sums learnedPolarity
 * reads. prepare takes the group's current serial, so a request raised before it is not taken up.
 */
#include "link/LearnControl.h"

namespace kv3
{
void LearnControl::prepare (double rate, std::int32_t groupSerial)
{
    sampleRate = rate;
    prepareFilter (polarityLowpass, design::lowPass (rate, 150.0, 0.707));
    suw = suu = sww = 0.0;
    lastLearnSerial = groupSerial;
    groupLearnPending = false;
    groupLearnElapsed = 0;
}

void LearnControl::takeGroupRequest (GroupRecord& group, int n) noexcept
{
    const auto serial = group.learnSerial.load();
    if (serial != lastLearnSerial)
    {
        lastLearnSerial = serial;
        groupLearnPending = true;
        groupLearnElapsed = 0;
    }

    if (groupLearnPending)
    {
        groupLearnElapsed += n;
        // A request left running expires after 8 seconds of blocks, 384000 samples at 48 kHz.
        if (groupLearnElapsed > (std::int32_t) (sampleRate * 8.0))
        {
            groupLearnPending = false;
            groupLearnElapsed = 0;
        }
    }
}

bool LearnControl::kickBlock (GroupRecord& group, bool learnSwitch, const float* input, int n,
                              LearnAnalyser& analyser, LearnedValues& learned) noexcept
{
    takeGroupRequest (group, n);

    const bool isLearning = learnSwitch || groupLearnPending;
    if (isLearning && ! wasLearning)
        analyser.start();
    wasLearning = isLearning;

    if (input == nullptr)
        return false;

    analyser.feed (input, input, n, isLearning, 0.0f);
    // If the switch stays on after a pass, remaining stays at zero, so each later block also
    // returns true.
    if (! isLearning || analyser.remainingSamples() > 0)
        return false;

    learned.detectHz = detectKickFrequency (analyser);
    groupLearnPending = false;
    groupLearnElapsed = 0;
    return true;
}

bool LearnControl::bassEdge (bool learnSwitch, GroupRecord& group, LearnAnalyser& analyser) noexcept
{
    if (learnSwitch && ! wasLearning)
    {
        analyser.start();
        group.learnSerial.fetch_add (1);
        suw = suu = sww = 0.0;
        polarityLowpass.reset();
    }
    wasLearning = learnSwitch;
    return learnSwitch;
}

void LearnControl::accumulateCorrelation (const float* dry, const float* keyFiltered, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double u = polarityLowpass.processSample (dry[i]);
        const double w = keyFiltered[i];
        suw += u * w;
        suu += u * u;
        sww += w * w;
    }
    polarityLowpass.snapToZero();
}

float LearnControl::learnedPolarity() const noexcept
{
    // The normalised correlation must fall below -0.25 with both energies above a floor; suw =
    // -0.5, suu = sww = 1 gives -0.5, so -1.
    if (suu > 0.000001 && sww > 0.000001 && suw / (std::sqrt (suu * sww) + 1e-12) < -0.25)
        return -1.0f;
    return 1.0f;
}

float detectKickFrequency (const LearnAnalyser& analyser) noexcept
{
    constexpr float fallback = LearnedValues::defaultDetectHz;
    constexpr int n = LearnAnalyser::numBins;
    // Without any active frame the current smoothed spectrum stands in for the learn sum.
    const auto& s = analyser.activeFrames() > 0 ? analyser.weightedSpectrumSum() : analyser.inputSpectrum();
    const float fs = analyser.sampleRate();
    // Example: 100 Hz at 48 kHz gives bin 8; results are kept within 1..2047.
    const auto binOf = [fs] (float hz) { return juce::jlimit (1, n - 1, (int) (hz * 4096.0f / fs)); };

    const int lo = binOf (20.0f), hi = binOf (200.0f);
    if (lo > hi)
        return fallback;

    int peakBin = lo;
    float highest = 0.0f;
    for (int k = lo; k <= hi; ++k)
        if (s[(size_t) k].get() > highest)
        {
            highest = s[(size_t) k].get();
            peakBin = k;
        }
    if (highest <= 1e-9f)
        return fallback;

    const int edgeLimit = binOf (250.0f);
    int edge = peakBin;
    // The edge climbs while neighbouring bins stay at a quarter of the peak or more, up to 250 Hz;
    // at 48 kHz, a peak at bin 6 and an edge at bin 12 give about 141 Hz.
    while (edge + 1 <= edgeLimit && s[(size_t) edge + 1].get() >= 0.25f * highest)
        ++edge;

    return juce::jlimit (90.0f, 250.0f, (float) edge * fs / 4096.0f);
}
} // namespace kv3

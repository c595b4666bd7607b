/*
 * Ducks the bass in six bands under a key signal. acquireKey picks the block's key, which is the
 * side chain while it has carried signal within the last 1.5 s and otherwise the group's, and
 * turns the key's per-band peaks into weights. updateBassActivity measures which bands the bass
 * itself fills. process walks the block in sub-blocks: it follows the key with an instant-attack
 * envelope, turns that into a depth, and designs six peak cuts, each scaled by its band's key
 * weight and bass activity. process reads the weights, activity and key envelope these calls leave
 * behind.
 */
#include "engine/DuckingStage.h"

#include <utility>

namespace kv3
{
namespace
{
    // Lane 0 of the key bank is the 150 Hz low-pass whose output becomes the key envelope; the
    // band-pass filters sit in lanes 1 to 6.
    constexpr int keyLowpassLane = 0;

    /** Lane m of the pair of banks: 0-3 in the first, 4-7 in the second. */
    void writeLane (BiquadLanes* banks, int lane, const BiquadCoefficients& c) noexcept
    {
        // For example, lane 5 is lane 1 of the second bank.
        writeCoefficients (banks[lane / 4], lane % 4, c);
    }
} // namespace

void DuckingStage::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    const auto size = (size_t) std::max (0, maxBlockSize);
    keyMono.assign (size, 0.0f);
    keyFilteredBuffer.assign (size, 0.0f);
    keyEnvelopeSource.assign (size, 0.0f);
    // One weight set per sub-block, rounded down, plus one, so a final partial sub-block still has
    // a slot.
    subBlockWeights.assign (size / subBlockSize + 1, {});
    weightsPerSubBlock = false;

    for (int m = 0; m < numBands; ++m)
    {
        // The centres are 45, 68.2, 103.4, 156.7, 237.5 and 360 Hz; 45 Hz maps to spectrum band
        // 30.
        bandFreqHz[(size_t) m] = bandFrequency (m);
        bandBins[(size_t) m] = spectrumBandAt (bandFreqHz[(size_t) m]);
        bassBandActivity[(size_t) m] = 1.0f;
        activityMeasured = false;
        keyBandWeight[(size_t) m] = 0.0f;
        // -1 is never a designed depth, so the first updateBandFilters redesigns every band.
        lastBandDepthDb[(size_t) m] = -1.0f;
        bandPeak[(size_t) m].prepare (rate, bandFreqHz[(size_t) m]);
        const auto band = design::bandPass (rate, bandFreqHz[(size_t) m], 1.2);
        writeLane (keyBank, keyLowpassLane + 1 + m, band);
        writeLane (bassBank, m, band);
        for (int ch = 0; ch < 2; ++ch)
            writeCoefficients (duckSections[(size_t) m], ch, design::peak (rate, 100.0, 1.0, 1.0));
    }
    writeLane (keyBank, keyLowpassLane, design::lowPass (rate, 150.0, 0.707));
    for (auto* bank : { &keyBank[0], &keyBank[1], &bassBank[0], &bassBank[1] })
        bank->reset();
    for (auto& section : duckSections)
        section.reset();

    duckEnvelope = 0.0f;
    sidechainHoldSeconds = 0.0f;
    lastFocusQ = -1.0f;
    // One second's worth of samples.
    duckIdleLimit = std::max (1, (int) rate);
    duckIdleSamples = 0;
    // The release has a 10 ms time constant: the envelope falls by a factor of e every 0.01 s of
    // samples.
    releaseCoefficient = (float) std::exp (-1.0 / (rate * 0.01));
    blockDepth = blockKeyPeak = 0.0f;
}

void DuckingStage::measureExternalKey (const float* const* sidechain, int channels, int n,
                                       std::array<float, numBands>& peaks) noexcept
{
    // Averages the side-chain channels; this is reached only with at least one channel.
    const float scale = 1.0f / (float) channels;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += sidechain[ch][i];
        keyMono[(size_t) i] = sum * scale;
    }

    float lanePeaks[8];
    // Lane 0's low-passed key goes to keyFilteredBuffer, and its rectified samples drive the
    // envelope.
    runParallelPeaks (keyBank[0], keyBank[1], keyMono.data(), n, lanePeaks, keyFilteredBuffer.data());
    for (int i = 0; i < n; ++i)
        keyEnvelopeSource[(size_t) i] = std::abs (keyFilteredBuffer[(size_t) i]);
    for (int m = 0; m < numBands; ++m)
        peaks[(size_t) m] = lanePeaks[keyLowpassLane + 1 + m];
}

void DuckingStage::acquireKey (const float* const* sidechain, int channels, int n, const GroupKey& group,
                               bool dynOn, float focusQ) noexcept
{
    dynamicsOn = dynOn;
    focus = juce::jlimit (0.3f, 6.0f, focusQ);

    float sidechainPeak = 0.0f;
    for (int ch = 0; sidechain != nullptr && ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            sidechainPeak = std::max (sidechainPeak, std::abs (sidechain[ch][i]));

    // Any sample above 1e-4 (-80 dB) rearms 1.5 s. Silence counts this down by each block's
    // duration, so at 48 kHz with 512-sample blocks about 141 silent blocks pass before the group
    // key takes over.
    if (sidechainPeak > 1e-4f)
        sidechainHoldSeconds = 1.5f;
    else
        sidechainHoldSeconds = std::max (0.0f, sidechainHoldSeconds - (float) (n / sampleRate));

    externalKey = sidechain != nullptr && channels >= 1 && sidechainHoldSeconds > 0.0f;

    std::array<float, numBands> peaks {};
    weightsPerSubBlock = false;
    if (externalKey)
        measureExternalKey (sidechain, channels, n, peaks);
    else
        takeGroupKey (group, n, peaks);
    weightsFrom (peaks, keyBandWeight);

    // Only a per-sample key with dynamics on can move the envelope every sample; otherwise
    // followKey may stop early once the envelope settles.
    const bool keyPerSample = externalKey || group.envelope != nullptr;
    constantKey = ! (keyPerSample && dynOn);
    // A per-sample key's peak is its largest envelope sample in the block; otherwise it is the
    // group's single level.
    blockKeyPeak = keyPerSample ? 0.0f : group.level;
    if (keyPerSample)
        for (int i = 0; i < n; ++i)
            blockKeyPeak = std::max (blockKeyPeak, keyEnvelopeSource[(size_t) i]);

    // With dynamics off the envelope is dropped at once rather than released.
    if (! dynOn)
        duckEnvelope = 0.0f;
}

void DuckingStage::weightsFrom (const std::array<float, numBands>& peaks, std::array<float, numBands>& weights) noexcept
{
    // The floor keeps the division defined, and peaks all at or under 1e-8 give zero weights, so
    // no band ducks. For example, peaks 0.2 and 0.4 give weights 0.5 and 1.
    float top = 1e-9f;
    for (auto p : peaks)
        top = std::max (top, p);
    for (int m = 0; m < numBands; ++m)
        weights[(size_t) m] = top > 1e-8f ? peaks[(size_t) m] / top : 0.0f;
}

void DuckingStage::takeGroupKey (const GroupKey& group, int n, std::array<float, numBands>& peaks) noexcept
{
    // The group path has no filtered key, so this block's part of the buffer is zeroed.
    std::fill (keyFilteredBuffer.begin(), keyFilteredBuffer.begin() + n, 0.0f);
    if (group.envelope == nullptr)
    {
        peaks = group.bandPeaks;
        // Without an envelope, the key holds the group's level for the whole block.
        std::fill (keyEnvelopeSource.begin(), keyEnvelopeSource.begin() + n, group.level);
        return;
    }

    std::copy (group.envelope, group.envelope + n, keyEnvelopeSource.begin());
    if (group.subBlockPeaks == nullptr)
    {
        peaks = group.bandPeaks;
        return;
    }
    // the block's own weights (for the meters) come from its loudest moment in each band
    weightsPerSubBlock = true;
    // A final shorter sub-block counts too. peaks arrives zeroed from acquireKey, so the maxima
    // start from 0.
    const int subBlocks = (n + subBlockSize - 1) / subBlockSize;
    for (int k = 0; k < subBlocks; ++k)
    {
        const auto& sub = group.subBlockPeaks[k];
        weightsFrom (sub, subBlockWeights[(size_t) k]);
        for (size_t m = 0; m < peaks.size(); ++m)
            peaks[m] = std::max (peaks[m], sub[m]);
    }
}

void DuckingStage::updateBassActivity (const float* dry, int n, bool active) noexcept
{
    if (! active)
    {
        // Without a measurement every band counts as fully active.
        bassBandActivity.fill (1.0f);
        activityMeasured = false;
        return;
    }

    float p[8];
    runParallelPeaks (bassBank[0], bassBank[1], dry, n, p, nullptr);
    float top = 1e-9f;
    for (int m = 0; m < numBands; ++m)
        top = std::max (top, p[m]);

    constexpr float silentBelow = 0.08f;
    constexpr float activeRange = 0.35f - 0.08f;
    // the first measurement is taken as it is rather than smoothed from "all active", which would
    // take a time that depends on the host's block length
    const float g = std::exchange (activityMeasured, true) ? (float) std::exp (-n / (sampleRate * 0.02)) : 0.0f;
    for (int m = 0; m < numBands; ++m)
    {
        // A band under 8 % of the loudest counts as silent and one over 35 % as fully active,
        // linear in between: 0.215 of the top gives 0.5.
        const float a = juce::jlimit (0.0f, 1.0f, (p[m] / top - silentBelow) / activeRange);
        bassBandActivity[(size_t) m] = a * (1.0f - g) + g * bassBandActivity[(size_t) m];
    }
}

float DuckingStage::depthFor (float envelopePeak, float thresholdDb, float ratio) noexcept
{
    // Level in dB, floored at -100; the small offset keeps log10 defined on silence.
    const float level = std::max (20.0f * std::log10 (envelopePeak + 1e-5f), -100.0f);
    const float over = level - thresholdDb;
    float knee = 0.0f;
    // A 6 dB soft knee: 0 at 3 dB under the threshold, 0.75 at the threshold, 3 at 3 dB over and
    // linear beyond, so both joins are continuous.
    if (over >= 3.0f)
        knee = over;
    else if (over > -3.0f)
        knee = 3.0f * ((over + 3.0f) / 6.0f) * ((over + 3.0f) / 6.0f);
    // For example, ratio 2 at 5 dB over gives a depth of 5 dB, capped at maxDepthDb.
    return juce::jlimit (0.0f, maxDepthDb, 0.5f * ratio * knee);
}

void DuckingStage::updateBandFilters (float depth) noexcept
{
    for (int m = 0; m < numBands; ++m)
    {
        const auto band = (size_t) m;
        const float d = depth * keyBandWeight[band] * bassBandActivity[band];
        // Depths of 0.01 dB or less count as exactly flat, which lets a band settle at 0 so the
        // idle count can start.
        const float v = d > 0.01f ? d : 0.0f;
        // Skipping unchanged bands keeps the coefficient design out of most sub-blocks.
        if (v == lastBandDepthDb[band] && focus == lastFocusQ)
            continue;

        lastBandDepthDb[band] = v;
        // The cut is -d dB, so a 6 dB depth gives a gain factor of about 0.5.
        const double gainFactor = v > 0.0f ? std::pow (10.0, -d / 20.0) : 1.0;
        const auto c = bandPeak[band].design (focus, gainFactor);
        // Both channel lanes get the same cut.
        writeCoefficients (duckSections[band], 0, c);
        writeCoefficients (duckSections[band], 1, c);
    }
    lastFocusQ = focus;
}

void DuckingStage::filterSubBlock (float* const* channels, int numChannels, int offset, int len) noexcept
{
    const int used = std::min (numChannels, 2);
    if (used <= 0)
        return;
    float* const run[] = { channels[0] + offset, used > 1 ? channels[1] + offset : nullptr };
    // Filters in place, through all six sections in one pass.
    runStereoCascade (duckSections.data(), numBands, run, run, used, len);
}

float DuckingStage::followKey (int offset, int len) noexcept
{
    if (len <= 0)
        return 0.0f;
    const float r = releaseCoefficient;
    // Instant attack, then an exponential release toward the new sample.
    const auto next = [r] (float envelope, float x) { return x > envelope ? x : r * envelope + (1.0f - r) * x; };
    float subMax = 0.0f;
    for (int i = offset; i < offset + len; ++i)
    {
        // With dynamics off the key reads as silence.
        const float x = dynamicsOn ? keyEnvelopeSource[(size_t) i] : 0.0f;
        const float followed = next (duckEnvelope, x);
        // under a key that holds one level (the group's, or none), an envelope that stops moving stays
        if (constantKey && followed == duckEnvelope)
            break;
        duckEnvelope = followed;
        subMax = std::max (subMax, duckEnvelope);
    }
    // Includes the envelope as it stands, so a loop that stops at once still reports the held
    // level.
    return std::max (subMax, duckEnvelope);
}

void DuckingStage::process (float* const* channels, int numChannels, int n, float ratio, float thresholdDb) noexcept
{
    float blockMax = 0.0f;
    // Per-sub-block weights overwrite keyBandWeight inside the loop, and the block-wide weights
    // are restored after it.
    const auto blockWeights = keyBandWeight;
    firstCutSample = lastCutEnd = 0;

    for (int offset = 0; offset < n; offset += subBlockSize)
    {
        const int len = std::min (subBlockSize, n - offset);
        if (weightsPerSubBlock)
            keyBandWeight = subBlockWeights[(size_t) (offset / subBlockSize)];
        const float subMax = followKey (offset, len);
        const float depth = dynamicsOn ? depthFor (subMax, thresholdDb, ratio) : 0.0f;
        blockMax = std::max (blockMax, depth);
        if (depth > 0.0f)
        {
            // lastCutEnd is 0 only before the first cut, because any cut ends past its sub-block's
            // start.
            if (lastCutEnd == 0)
                firstCutSample = offset; // the block's first cut
            lastCutEnd = offset + len;
        }
        // Filters are redesigned before this sub-block is filtered, so a new cut takes effect at
        // once.
        updateBandFilters (depth);

        const bool idle = std::all_of (lastBandDepthDb.begin(), lastBandDepthDb.end(), [] (float v) { return v == 0.0f; });
        // saturates just past the limit so that a long idle stretch cannot overflow
        duckIdleSamples = idle ? std::min (duckIdleSamples + len, duckIdleLimit + 1) : 0;

        // After more than a second with every band flat, the sections are bypassed. Any nonzero
        // band depth resets the count, and filtering resumes in that same sub-block.
        if (duckIdleSamples <= duckIdleLimit)
            filterSubBlock (channels, numChannels, offset, len);
    }

    keyBandWeight = blockWeights;
    // The largest depth reached by any sub-block in this block.
    blockDepth = blockMax;
}
} // namespace kv3

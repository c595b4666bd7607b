#pragma once

#include "engine/Bands.h"
#include "engine/BiquadLanes.h"

#include <vector>

namespace kv3
{
/** Six-band dynamic cut of the bass under the kick. The key is the side-chain input while it carries
    signal (and for 1.5 s after), otherwise the group's published kick. The depth follows the key with
    an instant attack and a 10 ms release, once per 32-sample sub-block; each band is cut by the depth
    times the kick's weight in the band times the bass's activity there. */
class DuckingStage
{
public:
    static constexpr int subBlockSize = 32;
    static constexpr float maxDepthDb = 24.0f;

    void prepare (double sampleRate, int maxBlockSize);

    /** The key from the group. Without a timeline it is one level and one set of band peaks for the
        whole block; on the timeline (both pointers set) it is a level per sample and band peaks per
        sub-block, each belonging to the audio it ducks. */
    struct GroupKey
    {
        float level = 0.0f;
        std::array<float, numBands> bandPeaks {};
        const float* envelope = nullptr;
        const std::array<float, numBands>* subBlockPeaks = nullptr;
    };

    /** Chooses the key and measures it. sidechain may be null when there is no side-chain bus. */
    void acquireKey (const float* const* sidechain, int sidechainChannels, int n, const GroupKey& group,
                     bool dynOn, float focusQ) noexcept;

    /** Smooths the bass's per-band activity from the dry input (all 1 when inactive). */
    void updateBassActivity (const float* dry, int n, bool active) noexcept;

    /** Runs the sub-block loop over the processed channels in place. */
    void process (float* const* channels, int numChannels, int n, float ratio, float thresholdDb) noexcept;

    /** The cut in dB for a sub-block's key envelope peak. */
    static float depthFor (float envelopePeak, float thresholdDb, float ratio) noexcept;

    float depthDb() const noexcept { return blockDepth; }
    float bandDepthDb (int m) const noexcept { return blockDepth * keyBandWeight[(size_t) m] * bassBandActivity[(size_t) m]; }
    float keyPeak() const noexcept { return blockKeyPeak; }
    bool usingExternalKey() const noexcept { return externalKey; }
    const float* keyFiltered() const noexcept { return keyFilteredBuffer.data(); }
    float bandWeight (int m) const noexcept { return keyBandWeight[(size_t) m]; }
    float bassActivity (int m) const noexcept { return bassBandActivity[(size_t) m]; }
    float bandCentre (int m) const noexcept { return bandFreqHz[(size_t) m]; }
    int bandBin (int m) const noexcept { return bandBins[(size_t) m]; }
    float envelope() const noexcept { return duckEnvelope; }
    float lastWrittenDepthDb (int m) const noexcept { return lastBandDepthDb[(size_t) m]; }
    bool filtersRunning() const noexcept { return duckIdleSamples <= duckIdleLimit; }
    float sidechainHold() const noexcept { return sidechainHoldSeconds; }
    /** The samples of the last block from its first to the end of its last sub-block with a depth
        above 0; begin == end when nothing was cut. */
    int cutBegin() const noexcept { return firstCutSample; }
    int cutEnd() const noexcept { return lastCutEnd; }

private:
    void measureExternalKey (const float* const* sidechain, int channels, int n, std::array<float, numBands>& peaks) noexcept;
    /** Moves the key envelope over a sub-block and returns the highest value it held there. */
    float followKey (int offset, int len) noexcept;
    void updateBandFilters (float depth) noexcept;
    void takeGroupKey (const GroupKey& group, int n, std::array<float, numBands>& peaks) noexcept;
    static void weightsFrom (const std::array<float, numBands>& peaks, std::array<float, numBands>& weights) noexcept;
    void filterSubBlock (float* const* channels, int numChannels, int offset, int len) noexcept;

    double sampleRate = 44100.0;
    // The key's low-pass and band-passes side by side (lane 0: the low-pass, lanes 1-6: the bands),
    // the bass's band-passes (lanes 0-5), and the cut's peak sections in series (lanes 0 and 1: the channels).
    BiquadLanes keyBank[2], bassBank[2];
    std::array<BiquadLanes, numBands> duckSections;
    std::array<PeakDesigner, numBands> bandPeak;
    std::vector<float> keyMono, keyFilteredBuffer, keyEnvelopeSource;
    std::vector<std::array<float, numBands>> subBlockWeights; // a timeline key's weights, per sub-block

    std::array<float, numBands> bandFreqHz {};
    std::array<int, numBands> bandBins {};
    std::array<float, numBands> keyBandWeight {};
    std::array<float, numBands> bassBandActivity {};
    std::array<float, numBands> lastBandDepthDb {};

    float sidechainHoldSeconds = 0.0f;
    float duckEnvelope = 0.0f;
    float lastFocusQ = -1.0f;
    float focus = 1.2f;
    float blockDepth = 0.0f;
    float blockKeyPeak = 0.0f;
    float releaseCoefficient = 0.0f;
    int firstCutSample = 0, lastCutEnd = 0;
    int duckIdleSamples = 0;
    int duckIdleLimit = 48000;
    bool externalKey = false;
    bool activityMeasured = false;
    bool dynamicsOn = false;
    bool constantKey = true;
    bool weightsPerSubBlock = false;
};
} // namespace kv3

#pragma once

#include "engine/Relaxed.h"
#include "link/SpectrumTransform.h"

#include <array>
#include <cstdint>

namespace kv3
{
/** Per-instance spectra and learn statistics. Keeps the last 4096 samples of an input and a reference
    signal and analyses a Hann-windowed frame every 1024 samples: smoothed magnitude spectra always,
    and during a learn pass the sums that the learn results are computed from. A pass counts down five
    seconds of frames above -60 dB RMS. Everything the editor reads is a relaxed atomic. */
class LearnAnalyser
{
public:
    static constexpr int frameSize = SpectrumTransform::size;
    static constexpr int hopSize = 1024;
    static constexpr int numBins = frameSize / 2;
    static constexpr float passSeconds = 5.0f; // a pass counts down this much active audio

    LearnAnalyser();

    void setSampleRate (float newRate) noexcept;
    void start() noexcept;
    void feed (const float* input, const float* reference, int n, bool learning, float keyPeak) noexcept;

    using Spectrum = std::array<Relaxed<float>, numBins>;
    const Spectrum& inputSpectrum() const noexcept { return inputSpec; }
    const Spectrum& referenceSpectrum() const noexcept { return referenceSpec; }
    const Spectrum& weightedSpectrumSum() const noexcept { return weightedSum; }
    const Spectrum& powerSpectrumSum() const noexcept { return powerSum; }

    float sampleRate() const noexcept { return rate.get(); }
    std::int32_t remainingSamples() const noexcept { return remaining.get(); }
    std::int32_t activeFrames() const noexcept { return active.get(); }
    std::int32_t harmonicFrames() const noexcept { return harmonicCount.get(); }
    double harmonicRatioSum() const noexcept { return harmonicSum.get(); }
    double meanSquareSum() const noexcept { return meanSquares.get(); }
    std::int32_t loudBlocks() const noexcept { return loud.get(); }
    float keyPeakMax() const noexcept { return keyPeakHighest.get(); }

    /** Counts analysed frames and pass starts (audio thread only): the spectra change only when it does. */
    std::uint32_t framesAnalysed() const noexcept { return frameCounter; }

    /** The harmonic ratio of a frame's magnitudes (already scaled by 1/4096), or a negative value
        when the frame gives none. */
    static double harmonicRatio (const float* magnitudes, float sampleRate) noexcept;

private:
    void measureBlock (const float* input, int n, float keyPeak) noexcept;
    void analyseFrame (bool learning) noexcept;
    bool frameIsActive() const noexcept;
    void transform (const std::array<float, frameSize>& history, std::array<float, 2 * frameSize>& work) noexcept;
    void updateSpectra (bool frameActive) noexcept;
    static void smooth (const std::array<float, 2 * frameSize>& frame, std::array<float, numBins>& state) noexcept;

    SpectrumTransform fft;
    std::array<float, frameSize> window {};
    std::array<float, numBins> bassWeight {};
    std::array<float, frameSize> inputHistory {}, referenceHistory {};
    std::array<float, 2 * frameSize> inputWork {}, referenceWork {};
    std::array<float, numBins> inputSmoothed {}, referenceSmoothed {}; // what inputSpec and referenceSpec publish
    int historyFill = 0;
    std::uint32_t frameCounter = 0;
    int mirroredSamples = 0; // how many of the latest samples had the reference equal to the input
    float levelEnvelope = 0.0f;

    Spectrum inputSpec {}, referenceSpec {}, weightedSum {}, powerSum {};
    Relaxed<float> rate { 44100.0f };
    Relaxed<float> keyPeakHighest { 0.0f };
    Relaxed<double> harmonicSum { 0.0 };
    Relaxed<double> meanSquares { 0.0 };
    Relaxed<std::int32_t> harmonicCount { 0 }, active { 0 }, remaining { 0 }, loud { 0 };
};
} // namespace kv3

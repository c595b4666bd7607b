/*
 * Keeps a running 4096-sample history of an input and a reference, and every 1024 samples turns it
 * into windowed magnitude spectra. feed fills the histories and calls analyseFrame, which
 * transforms, updates the smoothed published spectra, and during learning adds to the sums, the
 * harmonic statistics and the countdown. measureBlock collects the per-block level statistics of a
 * pass. start zeroes all of this and re-arms the countdown, so it must run before a pass's first
 * feed.
 */
#include "link/LearnAnalyser.h"

#include <juce_dsp/juce_dsp.h>

namespace kv3
{
LearnAnalyser::LearnAnalyser()
{
    // A normalised Hann table applied to every frame in transform.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) frameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    setSampleRate (44100.0f);
}

void LearnAnalyser::setSampleRate (float newRate) noexcept
{
    rate = newRate;
    // weight of each bin in the kick-frequency spectrum: a ramp in from 20 to 60 Hz, flat to 250 Hz,
    // a ramp out to 800 Hz
    for (int m = 0; m < numBins; ++m)
    {
        // Bin frequency: at 44.1 kHz bin 10 is about 108 Hz (weight 1), and 40 Hz falls on the
        // ramp in with weight 0.5.
        const float f = (float) m * newRate / (float) frameSize;
        float w = 1.0f;
        if (f < 20.0f || f > 800.0f)
            w = 0.0f;
        else if (f < 60.0f)
            w = (f - 20.0f) / 40.0f;
        else if (f > 250.0f)
            w = 1.0f - (f - 250.0f) / 550.0f;
        bassWeight[(size_t) m] = juce::jlimit (0.0f, 1.0f, w);
    }
}

void LearnAnalyser::start() noexcept
{
    for (auto* spectrum : { &weightedSum, &powerSum, &inputSpec, &referenceSpec })
        for (auto& bin : *spectrum)
            bin = 0.0f;
    inputSmoothed.fill (0.0f);
    referenceSmoothed.fill (0.0f);
    harmonicSum = 0.0;
    harmonicCount = 0;
    active = 0;
    meanSquares = 0.0;
    loud = 0;
    levelEnvelope = 0.0f;
    keyPeakHighest = 0.0f;
    historyFill = 0;
    // Example: 44.1 kHz gives 220500 samples, which take 216 active frames at 1024 each to reach
    // zero.
    remaining = (std::int32_t) (rate.get() * passSeconds);
    ++frameCounter; // the spectra just changed: readers republish them
}

void LearnAnalyser::measureBlock (const float* input, int n, float keyPeak) noexcept
{
    if (keyPeak > keyPeakHighest.get())
        keyPeakHighest = keyPeak;

    float peak = 0.0f;
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (input[i]));
        sumSquares += (double) input[i] * input[i];
    }

    // The envelope jumps to a higher peak at once and falls 1% of the way per block otherwise.
    levelEnvelope = peak > levelEnvelope ? peak : 0.01f * peak + 0.99f * levelEnvelope;
    // A block counts as loud only above a tenth of the envelope and a fixed floor; n > 0 keeps the
    // division below from dividing by zero.
    if (n > 0 && peak > std::max (0.1f * levelEnvelope, 0.000316f))
    {
        loud = loud.get() + 1;
        meanSquares = meanSquares.get() + sumSquares / n;
    }
}

void LearnAnalyser::feed (const float* input, const float* reference, int n, bool learning, float keyPeak) noexcept
{
    if (learning)
        measureBlock (input, n, keyPeak);

    // a Kick instance feeds one signal as both: its frames need only one transform
    const bool mirrored = input == reference;

    int consumed = 0;
    while (consumed < n)
    {
        // After the first frame historyFill restarts at 3072, so each further 1024 samples fill
        // the history and analyse one frame.
        const int take = std::min (n - consumed, frameSize - historyFill);
        std::copy (input + consumed, input + consumed + take, inputHistory.begin() + historyFill);
        std::copy (reference + consumed, reference + consumed + take, referenceHistory.begin() + historyFill);
        historyFill += take;
        consumed += take;
        // Any feed with a separate reference resets this to zero, so the shared transform is used
        // only once all 4096 history samples came from mirrored feeds.
        mirroredSamples = mirrored ? std::min (mirroredSamples + take, frameSize) : 0;
        if (historyFill == frameSize)
            analyseFrame (learning);
    }
}

bool LearnAnalyser::frameIsActive() const noexcept
{
    double sum = 0.0;
    for (auto s : inputHistory)
        sum += (double) s * s;
    const double rms = std::sqrt (sum / frameSize);
    // Example: an RMS of 0.001 gives -60 dB, which does not count as active because the test is
    // strict.
    const double level = rms > 0.0 ? std::max (20.0 * std::log10 (rms), -100.0) : -100.0;
    return level > -60.0;
}

void LearnAnalyser::transform (const std::array<float, frameSize>& history, std::array<float, 2 * frameSize>& work) noexcept
{
    for (int i = 0; i < frameSize; ++i)
        work[(size_t) i] = history[(size_t) i] * window[(size_t) i];
    // The upper half of the work buffer is zeroed before the transform.
    std::fill (work.begin() + frameSize, work.end(), 0.0f);
    fft.magnitudes (work.data());
    for (int k = 0; k < numBins; ++k)
        work[(size_t) k] /= (float) frameSize;
}

void LearnAnalyser::smooth (const std::array<float, 2 * frameSize>& frame, std::array<float, numBins>& state) noexcept
{
    // quick to rise, slow to fall
    for (size_t m = 0; m < (size_t) numBins; ++m)
    {
        // A rising bin moves halfway to the new value, a falling one keeps 88% of its old value
        // per frame.
        const float alpha = frame[m] > state[m] ? 0.5f : 0.88f;
        state[m] = (1.0f - alpha) * frame[m] + alpha * state[m];
    }
}

void LearnAnalyser::updateSpectra (bool frameActive) noexcept
{
    // smoothed in plain arrays the compiler can vectorise, then published bin by bin
    smooth (inputWork, inputSmoothed);
    smooth (referenceWork, referenceSmoothed);
    for (size_t m = 0; m < (size_t) numBins; ++m)
    {
        inputSpec[m] = inputSmoothed[m];
        referenceSpec[m] = referenceSmoothed[m];
    }

    if (frameActive)
        for (size_t m = 0; m < (size_t) numBins; ++m)
        {
            // The learn sums take the raw frame, not the smoothed one.
            weightedSum[m] = weightedSum[m].get() + inputWork[m] * bassWeight[m];
            powerSum[m] = powerSum[m].get() + inputWork[m] * inputWork[m];
        }
}

void LearnAnalyser::analyseFrame (bool learning) noexcept
{
    // Frames are active only while learning, so the sums and the countdown never move outside a
    // pass.
    const bool frameActive = learning && frameIsActive();
    transform (inputHistory, inputWork);
    if (mirroredSamples >= frameSize)
        std::copy (inputWork.begin(), inputWork.begin() + numBins, referenceWork.begin());
    else
        transform (referenceHistory, referenceWork);
    updateSpectra (frameActive);

    if (frameActive)
    {
        const double ratio = harmonicRatio (inputWork.data(), rate.get());
        if (ratio >= 0.0)
        {
            harmonicSum = harmonicSum.get() + ratio;
            harmonicCount = harmonicCount.get() + 1;
        }
        active = active.get() + 1;
        // a Kick may stay in learn for hours after its pass completed: never count below zero
        remaining = std::max (0, remaining.get() - hopSize);
    }

    ++frameCounter;
    // Dropping one hop keeps 3072 samples, so consecutive frames overlap by 75%.
    std::copy (inputHistory.begin() + hopSize, inputHistory.end(), inputHistory.begin());
    std::copy (referenceHistory.begin() + hopSize, referenceHistory.end(), referenceHistory.begin());
    historyFill = frameSize - hopSize;
}

double LearnAnalyser::harmonicRatio (const float* a, float sampleRate) noexcept
{
    constexpr double none = -1.0;
    const double binHz = sampleRate / (double) frameSize;
    // Example: at 44.1 kHz a bin is about 10.8 Hz, giving bins 2 to 27; first is at least 1 and
    // last at most 2046, so k - 1 and k + 1 below stay within the spectrum.
    const int first = std::max (1, (int) (30.0 / binHz));
    const int last = std::min (2046, (int) (300.0 / binHz));
    if (first > last)
        return none;

    float top = 0.0f;
    for (int k = first; k <= last; ++k)
        top = std::max (top, a[k]);
    if (top < 0.00001f)
        return none;

    int peakBin = -1;
    // Takes the lowest local maximum above a quarter of the range's top, not the highest one.
    for (int k = first; k <= last && peakBin < 0; ++k)
        if (a[k] > 0.25f * top && a[k] >= a[k - 1] && a[k] >= a[k + 1])
            peakBin = k;
    if (peakBin < 0)
        return none;

    const double left = a[peakBin - 1], middle = a[peakBin], right = a[peakBin + 1];
    const double d = left - 2.0 * middle + right;
    // A parabola through the three bins places the peak between bins; the offset is clamped to
    // half a bin, and a flat top gives no offset.
    const double offset = std::abs (d) > 1e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (left - right) / d) : 0.0;
    const double f0 = (peakBin + offset) * binHz;
    if (f0 < 25.0 || f0 > 320.0)
        return none;

    const int lo = std::max (1, (int) (0.5 * f0 / binHz));
    const int hi = std::min (2047, (int) (10.0 * f0 / binHz));
    if (lo > hi)
        return none;
    double s = 0.0, t = 0.0;
    for (int j = lo; j <= hi; ++j)
    {
        s += a[j];
        t += j * binHz * a[j];
    }
    if (s <= 1e-9)
        return none;

    // The magnitude-weighted centroid from 0.5·f0 to 10·f0 over f0: a 50 Hz peak with a 100 Hz
    // centroid gives 2.
    const double ratio = (t / s) / f0;
    return ratio < 0.5 || ratio > 12.0 ? none : ratio;
}
} // namespace kv3

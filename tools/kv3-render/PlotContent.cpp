/*
 * Turns the rendered stems into the numbers and texts of the report picture. analyseAudio drives
 * it: it takes RMS envelopes of the dry and processed bass and copies the measured cuts. Unless
 * the first band's cut series is empty, it also takes long-term spectra. With a kick it adds the
 * kick's envelope, onsets found in a finer 5 ms envelope, and the kick's spectrum, then notes on
 * what could not be measured. Spectra average half-overlapped Hann FFT frames, smooth them over
 * 1/12 octave and sample them at 240 log-spaced points. captionFor separately turns parameter
 * texts and the render report into caption lines.
 */
#include "PlotContent.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace kv3render
{
namespace
{
    // Both the hop and the window of the envelope that onsets are found in, so a kick's start is
    // placed to within 5 ms.
    constexpr double onsetWindowSeconds = 0.005;
    // An onset needs a rise of at least 6 dB against the value 20 ms earlier, a level no more than
    // 20 dB under the loudest point, and 100 ms since the previous onset.
    constexpr double onsetRiseDb = 6.0, onsetRiseSeconds = 0.02, onsetRangeDb = 20.0, onsetGapSeconds = 0.1;
    // The smallest FFT is 256 points, even for very short material.
    constexpr int minFftOrder = 8;
    // bins this narrow or narrower resolve the lowest bass notes at any sample rate
    constexpr double finestBinHz = 2.7;
    // The smoothed spectrum is sampled at 240 points, each averaged over a band 1/12 octave wide
    // centred on it.
    constexpr int spectrumPoints = 240;
    constexpr double smoothingOctaves = 1.0 / 12.0;
    // below this a stem counts as silent (the peak measurement floors at -120)
    constexpr double silentDb = -100.0;

    // Power is floored at 1e-13 before the logarithm so that zero does not give minus infinity,
    // then the result is clamped at -120 dB; a power of 0.01 gives -20 dB.
    float toDb (double power) { return (float) std::max (-120.0, 10.0 * std::log10 (std::max (power, 1e-13))); }

    // Doubles the frame from 256 points while it is still shorter than the material and its bins
    // are wider than 2.7 Hz. At 44100 Hz with enough material this stops at order 14: 8192 points
    // give 5.38 Hz bins, 16384 give 2.69 Hz. With 1000 samples it stops at 1024 points, longer
    // than the material, which meanPowerPerBin zero-pads.
    int fftOrderFor (int length, double sampleRate)
    {
        int order = minFftOrder;
        while ((1 << order) < length && sampleRate / (1 << order) > finestBinHz)
            ++order;
        return order;
    }

    /** Mean power per bin over Hann windows with half overlap, scaled so that a full-scale sine reads 1. */
    std::vector<double> meanPowerPerBin (const std::vector<float>& x, int order)
    {
        const int size = 1 << order;
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> hann ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        // Twice the FFT size, as JUCE's frequency-only transform works in place on a buffer of 2 *
        // size; the first size / 2 + 1 entries then hold the magnitudes.
        std::vector<float> frame ((size_t) size * 2);
        int frames = 0;
        // Frames start every half frame. The frames == 0 test forces one frame even when the
        // material is shorter than a frame; otherwise a trailing part too short for a full frame
        // is left out.
        for (int start = 0; frames == 0 || start + size <= (int) x.size(); start += size / 2, ++frames)
        {
            // Cleared each time: the previous transform used the whole buffer, and the part past a
            // short first frame must be zeros.
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy_n (x.begin() + start, std::min (size, (int) x.size() - start), frame.begin());
            hann.multiplyWithWindowingTable (frame.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            // A Hann window has a mean gain of 1/2, and a real sine puts half its amplitude in the
            // negative frequencies, so a full-scale sine peaks at size / 4 in its bin; multiplying
            // by 4 / size makes that 1 before squaring to power.
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += std::pow (frame[k] * 4.0 / size, 2.0);
        }
        // At least one frame is always taken, so this division is defined.
        for (auto& p : power)
            p /= frames;
        return power;
    }

    // Linear interpolation at a fractional bin index, clamped to the bins there are. Position 3.25
    // gives 0.75 of bin 3 plus 0.25 of bin 4, and a position past the end gives the last bin.
    double interpolatedPower (const std::vector<double>& power, double position)
    {
        const int top = (int) power.size() - 1;
        position = juce::jlimit (0.0, (double) top, position);
        const int below = (int) position, above = std::min (top, below + 1);
        const double fraction = position - below;
        return (1.0 - fraction) * power[(size_t) below] + fraction * power[(size_t) above];
    }

    /** Mean power over the smoothing band around hz: of the bins in it where there are enough, else of
        points interpolated across it, so that the curve stays smooth where the bins are sparse. */
    double smoothedPower (const std::vector<double>& power, double binHz, double hz)
    {
        // spread is 2^(1/24), so hz / spread to hz * spread spans 1/12 octave. With 2.69 Hz bins
        // at 44100 Hz, 1000 Hz covers bins 361 to 382, enough for a plain mean. At 100 Hz only
        // bins 37 and 38 fall inside, so interpolated points are averaged instead.
        constexpr int enoughBins = 8, points = 9;
        const double spread = std::pow (2.0, smoothingOctaves / 2.0);
        const int first = (int) std::ceil (hz / spread / binHz);
        const int last = std::min ((int) std::floor (hz * spread / binHz), (int) power.size() - 1);
        double sum = 0.0;
        if (last - first + 1 >= enoughBins)
        {
            for (int k = first; k <= last; ++k)
                sum += power[(size_t) k];
            return sum / (last - first + 1);
        }
        // The exponent runs from -1 to 1 in eight steps, so the nine points go from hz / spread to
        // hz * spread, evenly spaced on a log scale.
        for (int i = 0; i < points; ++i)
            sum += interpolatedPower (power, hz * std::pow (spread, 2.0 * i / (points - 1) - 1.0) / binHz);
        return sum / points;
    }

    // Tests the peak, not the RMS level, so a stem with a single loud sample counts as sounding.
    bool isSilent (const juce::AudioBuffer<float>& audio) { return peakDb (audio) < silentDb; }

    juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

    // Chooses one of three texts. Off shows the gain and output settings; on but not yet learned
    // reports 0 dB; on and learned names the rule, which depends on whether the learned kick peak
    // is above 1e-4.
    juce::String autoGainText (bool on, const LearnedValues& learned, const juce::String& gain, const juce::String& volume)
    {
        if (! on)
            return "off, gain " + gain + " dB, output " + volume + " dB";
        // the plug-in's auto-gain law: the learned level, corrected for the tilt and sub-cut, 8 dB under the kick
        if (! learned.agLearned)
            return "on, nothing learned yet (0 dB), output " + volume + " dB";
        return (learned.agKick > 1e-4 ? juce::String ("on, holds the bass 8 dB under the learned kick peak")
                                      : juce::String ("on, holds the bass at its learned level"))
             + ", output " + volume + " dB";
    }

    // Lists only the bands that have a measured cut, each labelled by its centre rounded to whole
    // hertz with the cut to one decimal; with no band measured it says so.
    juce::String largestCutsText (const RenderReport& r)
    {
        juce::StringArray items;
        for (int m = 0; m < numBands; ++m)
            if (const auto& cut = r.largestCut[(size_t) m])
                items.add (juce::String (juce::roundToInt (bandCentres()[(size_t) m])) + " Hz " + fixed (*cut, 1) + " dB");
        return items.isEmpty() ? juce::String ("none measured") : items.joinIntoString (", ");
    }

    // Each peak to one decimal, with a single dBFS unit after the last one.
    juce::String peaksText (const RenderReport& r)
    {
        juce::StringArray items;
        for (const auto& p : r.peaks)
            items.add (p.name + " " + fixed (p.db, 1));
        return items.joinIntoString (", ") + " dBFS";
    }
} // namespace

// Points are spaced evenly on a log scale. With the defaults of 20 and 2000 Hz, index 0 gives 20
// Hz, the last index gives 2000 Hz and the midway position gives 200 Hz. A spectrum of one point
// or none maps every index to lowHz.
double LogSpectrum::frequencyAt (size_t index) const
{
    const double fraction = db.size() > 1 ? (double) index / (double) (db.size() - 1) : 0.0;
    return lowHz * std::pow (highHz / lowHz, fraction);
}

// The buffer is mixed to mono first. half is half the window in samples, at least 1: 0.04 s at
// 48000 Hz gives 960, a 1920-sample window. Windows at the ends are cut to the material and
// averaged over the samples they keep, so edge values are not pulled down. There is one value per
// hop until the centre passes the end, and empty audio gives an empty envelope.
std::vector<float> levelEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate, double hopSeconds, double windowSeconds)
{
    const auto mono = monoOf (audio);
    const int half = std::max (1, (int) std::lround (windowSeconds * sampleRate / 2.0));
    const int length = (int) mono.size();
    std::vector<float> envelope;
    for (double t = 0.0; t * sampleRate < length; t += hopSeconds)
    {
        const int centre = (int) std::lround (t * sampleRate);
        const int from = std::max (0, centre - half), to = std::min (length, centre + half);
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) mono[(size_t) i] * mono[(size_t) i];
        envelope.push_back (toDb (sum / std::max (1, to - from)));
    }
    return envelope;
}

// Compares each value with the one lag hops earlier. The first lag values compare with -120 dB, so
// material that starts loud yields an onset at 0 s. With 5 ms hops, lag is 4. If the loudest value
// is -6 dB, a value of -20 dB that was -30 dB 20 ms before counts, and no further onset is taken
// for 100 ms.
std::vector<double> onsets (const std::vector<float>& envelopeDb, double hopSeconds)
{
    std::vector<double> found;
    if (envelopeDb.empty())
        return found;
    const float loudest = *std::max_element (envelopeDb.begin(), envelopeDb.end());
    const int lag = std::max (1, (int) std::lround (onsetRiseSeconds / hopSeconds));
    double last = -onsetGapSeconds;
    for (size_t i = 0; i < envelopeDb.size(); ++i)
    {
        const float before = i >= (size_t) lag ? envelopeDb[i - (size_t) lag] : -120.0f;
        const double t = (double) i * hopSeconds;
        if (envelopeDb[i] >= loudest - onsetRangeDb && envelopeDb[i] - before >= onsetRiseDb && t - last >= onsetGapSeconds)
        {
            found.push_back (t);
            last = t;
        }
    }
    return found;
}

// highHz is lowered to 0.45 of the sample rate so that the grid stays below Nyquist; at 44100 Hz
// the 2000 Hz default stands. Empty or silent audio leaves db empty, which marks the spectrum as
// absent.
LogSpectrum longTermSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    LogSpectrum spectrum;
    spectrum.highHz = std::min (spectrum.highHz, 0.45 * sampleRate);
    const auto mono = monoOf (audio);
    if (mono.empty() || isSilent (audio))
        return spectrum;

    const int order = fftOrderFor ((int) mono.size(), sampleRate);
    const auto power = meanPowerPerBin (mono, order);
    // The width of one bin in hertz, e.g. 44100 / 16384 = 2.69.
    const double binHz = sampleRate / (1 << order);
    spectrum.db.resize (spectrumPoints);
    for (size_t i = 0; i < spectrum.db.size(); ++i)
        spectrum.db[i] = toDb (smoothedPower (power, binHz, spectrum.frequencyAt (i)));
    return spectrum;
}

namespace
{
    // The kick's envelope is always taken. Onsets are taken only when the kick is not silent, and
    // the spectrum only when at least one measuring window fits.
    void analyseKick (PlotData& data, const juce::AudioBuffer<float>& kick, double sampleRate, bool tooShort)
    {
        data.kickDb = levelEnvelope (kick, sampleRate, data.envelopeHopSeconds);
        // onsets from a short window, so that the marks sit where the kicks start
        if (! isSilent (kick))
            data.beatSeconds = onsets (levelEnvelope (kick, sampleRate, onsetWindowSeconds, onsetWindowSeconds), onsetWindowSeconds);
        if (! tooShort)
            data.kickSpectrum = longTermSpectrum (kick, sampleRate);
    }

    // The notes are tested independently, so several can appear. The two kick notes exclude each
    // other because a missing kick is never tested for silence. A 0.05 s window reads as 50 ms.
    void addNotes (PlotData& data, const PlotAudio& audio, bool tooShort)
    {
        if (tooShort)
            data.notes.add ("The material is " + juce::String (audio.bass.getNumSamples()) + " samples long, shorter than one "
                            + juce::String (juce::roundToInt (1000.0 * data.cuts.windowSeconds))
                            + " ms measuring window: no cut or spectrum to show.");
        if (isSilent (audio.dryBass))
            data.notes.add ("The bass is silent: there is nothing to duck and no spectrum to show.");
        if (audio.kick == nullptr)
            data.notes.add ("No kick: the bass was rendered without a key, so it does not duck.");
        else if (isSilent (*audio.kick))
            data.notes.add ("The kick is silent: the bass has nothing to duck under.");
    }
} // namespace

// Render reads these from the hosted plug-in and passes the texts to captionFor, which shows "?"
// for any ID not supplied.
juce::StringArray captionParameterIds()
{
    return { "dyn_on", "dyn_thresh", "sc_ratio", "sc_focus", "gravity", "pivot", "slope", "hpf_on", "hpf_freq", "autogain", "volume", "gain" };
}

void analyseAudio (PlotData& data, const PlotAudio& audio)
{
    // The duration comes from the processed bass, which the other buffers match in length.
    data.seconds = audio.bass.getNumSamples() / audio.sampleRate;
    data.dryBassDb = levelEnvelope (audio.dryBass, audio.sampleRate, data.envelopeHopSeconds);
    data.bassDb = levelEnvelope (audio.bass, audio.sampleRate, data.envelopeHopSeconds);
    // Copied first, because tooShort is derived from the copy: an empty series in the first band
    // means no measuring window fitted.
    data.cuts = audio.cuts;
    // a spectrum of less than one measuring window says nothing about a bass
    const bool tooShort = data.cuts.cutDb[0].empty();
    if (! tooShort)
    {
        data.drySpectrum = longTermSpectrum (audio.dryBass, audio.sampleRate);
        data.bassSpectrum = longTermSpectrum (audio.bass, audio.sampleRate);
    }
    if (audio.kick != nullptr)
        analyseKick (data, *audio.kick, audio.sampleRate, tooShort);
    addNotes (data, audio, tooShort);
}

// Builds the caption in a fixed order, and the kick-learned line appears only when the report has
// kick-learned values. text returns "?" for an ID missing from the map, and isOn compares with
// "on" ignoring case, so a missing switch reads as off.
std::vector<CaptionLine> captionFor (const std::map<juce::String, juce::String>& p, const RenderReport& r)
{
    const auto text = [&p] (const char* id) { const auto found = p.find (id); return found != p.end() ? found->second : juce::String ("?"); };
    const auto isOn = [&text] (const char* id) { return text (id).equalsIgnoreCase ("on"); };

    std::vector<CaptionLine> lines;
    lines.push_back ({ "Ducking", isOn ("dyn_on") ? "on, threshold " + text ("dyn_thresh") + " dB, ratio " + text ("sc_ratio")
                                                       + ":1, focus Q " + text ("sc_focus")
                                                 : juce::String ("off") });
    lines.push_back ({ "Tilt", "gravity " + text ("gravity") + " dB around the pivot " + text ("pivot") + " Hz, slope " + text ("slope") });
    lines.push_back ({ "Sub-cut", isOn ("hpf_on") ? "high-pass at " + text ("hpf_freq") + " Hz" : juce::String ("off") });
    lines.push_back ({ "Auto-gain", autoGainText (isOn ("autogain"), r.bassLearned, text ("gain"), text ("volume")) });
    lines.push_back ({ "Learn pass", ! r.learn.ran ? juce::String ("not run: default learned values")
                                   : fixed (r.learn.seconds, 2) + " s, " + (r.learn.bassCompleted ? "results stored" : "incomplete") });
    if (r.kickLearned)
        lines.push_back ({ "Kick learned", "detection at " + fixed (r.kickLearned->detectHz, 1) + " Hz" });
    const auto& b = r.bassLearned;
    // Polarity shows +1 only for a positive value; zero and negatives show -1. The kick peak is
    // shown both in dBFS, floored at -100, and as the raw gain to three decimals.
    lines.push_back ({ "Bass learned", "polarity " + juce::String (b.phasePolarity > 0 ? "+1" : "-1")
                                       + (b.agLearned ? ", level " + fixed (b.agRmsDb, 1) + " dBFS, kick peak "
                                                            + fixed (juce::Decibels::gainToDecibels (b.agKick, -100.0), 1) + " dBFS ("
                                                            + fixed (b.agKick, 3) + ")"
                                                      : juce::String (", no auto-gain data")) });
    lines.push_back ({ "Largest cut", largestCutsText (r) });
    lines.push_back ({ "Peaks", peaksText (r) });
    return lines;
}
} // namespace kv3render

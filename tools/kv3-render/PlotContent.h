#pragma once

#include "PlotData.h"
#include "Report.h"

#include <map>

namespace kv3render
{
/** The audio a picture is made from, latency compensated and of one length. kick is null without one. */
struct PlotAudio
{
    const juce::AudioBuffer<float>* kick = nullptr;
    const juce::AudioBuffer<float>& dryBass;
    const juce::AudioBuffer<float>& bass;
    const CutsOverTime& cuts; // the bass against the same render with ducking off
    double sampleRate;
};

/** The Bass instance parameters the caption shows. */
juce::StringArray captionParameterIds();

/** Envelopes, beats, cuts over time and spectra of the audio, plus notes on what could not be measured. */
void analyseAudio (PlotData& data, const PlotAudio& audio);

/** The caption: the settings that shaped the render (parameter texts by ID) and what the plug-in learned. */
std::vector<CaptionLine> captionFor (const std::map<juce::String, juce::String>& parameterTexts, const RenderReport& report);

/** RMS level in dBFS of windows centred every hopSeconds, floored at -120. The default window spans
    two periods of the lowest bass notes, so that the envelope does not ripple with the waveform. */
std::vector<float> levelEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate, double hopSeconds,
                                  double windowSeconds = 0.04);

/** Times where the envelope has risen by 6 dB or more within 20 ms, to within 20 dB of its loudest. */
std::vector<double> onsets (const std::vector<float>& envelopeDb, double hopSeconds);

/** Long-term power spectrum (Hann windows, half overlap), smoothed to 1/12 octave, on a log grid. */
LogSpectrum longTermSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace kv3render

#pragma once

#include "engine/BiquadLanes.h"

namespace kv3
{
/** The tilt equaliser: a low shelf and a high shelf at one pivot with opposite gains of gravity / 2,
    driven by three smoothers that move once per block. */
class TiltStage
{
public:
    struct Targets
    {
        float gravity = 0.0f, pivot = 100.0f, slope = 0.707f;
    };

    void prepare (double sampleRate, const Targets& current);

    /** Advances the smoothers by n samples and rewrites the shelves for the reached values. */
    void advance (int n, const Targets& targets) noexcept;

    /** Rewrites both channels' shelves for a gravity in dB at the current pivot and slope. */
    void updateCoefficients (float gravityDb) noexcept;

    /** Filters the first one or two channels in place, both at once. */
    void process (float* const* channels, int numChannels, int n) noexcept;

    float tiltNowDb() const noexcept { return tiltNow; }
    float pivotNowHz() const noexcept { return pivotNow; }
    float slopeNow() const noexcept { return slopeValue; }

    static BiquadCoefficients lowShelfFor (double sampleRate, float gravityDb, float pivotHz, float q) noexcept;
    static BiquadCoefficients highShelfFor (double sampleRate, float gravityDb, float pivotHz, float q) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gravitySmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> pivotSmoother { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> slopeSmoother;
    BiquadLanes shelves[2]; // the low shelf, then the high shelf; lanes 0 and 1 are the channels
    double sampleRate = 44100.0;
    float tiltNow = 0.0f, pivotNow = 100.0f, slopeValue = 0.707f;
};
} // namespace kv3

/*
 * Keeps a low and a high shelf at one pivot in step with three smoothed targets. prepare sets the
 * sample rate and ramp lengths and snaps each smoother to its current value. advance then moves
 * gravity, pivot and slope once per block and rewrites both channels' coefficients. process runs
 * both shelves in place.
 */
#include "engine/TiltStage.h"

namespace kv3
{
void TiltStage::prepare (double rate, const Targets& current)
{
    sampleRate = rate;
    // Ramp lengths in samples are 30 ms for gravity and slope and 40 ms for pivot, so at 48 kHz
    // they are 1440 and 1920.
    gravitySmoother.reset ((int) std::floor (rate * 0.03));
    slopeSmoother.reset ((int) std::floor (rate * 0.03));
    pivotSmoother.reset ((int) std::floor (rate * 0.04));
    gravitySmoother.setCurrentAndTargetValue (current.gravity);
    pivotSmoother.setCurrentAndTargetValue (current.pivot);
    slopeSmoother.setCurrentAndTargetValue (current.slope);
    pivotNow = current.pivot;
    slopeValue = current.slope;

    for (int ch = 0; ch < 2; ++ch)
    {
        // Flat shelves with a gain of 1 give the sections valid coefficients until
        // updateCoefficients or advance writes the real ones.
        writeCoefficients (shelves[0], ch, design::lowShelf (rate, 100.0, 0.707, 1.0));
        writeCoefficients (shelves[1], ch, design::highShelf (rate, 100.0, 0.707, 1.0));
    }
    for (auto& section : shelves)
        section.reset();
}

void TiltStage::advance (int n, const Targets& targets) noexcept
{
    gravitySmoother.setTargetValue (targets.gravity);
    // Clamped after smoothing, so neither shelf ever moves more than 25 dB.
    tiltNow = juce::jlimit (-50.0f, 50.0f, gravitySmoother.skip (n));
    pivotSmoother.setTargetValue (targets.pivot);
    pivotNow = pivotSmoother.skip (n);
    slopeSmoother.setTargetValue (targets.slope);
    slopeValue = slopeSmoother.skip (n);
    updateCoefficients (tiltNow);
}

BiquadCoefficients TiltStage::lowShelfFor (double rate, float gravityDb, float pivotHz, float q) noexcept
{
    // Half the tilt goes each way, with the cut below the pivot. A gravity of 6 dB gives the low
    // shelf −3 dB and the high shelf +3 dB, a 6 dB span across the pivot.
    return design::lowShelf (rate, pivotHz, q, decibelsToGain (-gravityDb / 2.0f));
}

BiquadCoefficients TiltStage::highShelfFor (double rate, float gravityDb, float pivotHz, float q) noexcept
{
    return design::highShelf (rate, pivotHz, q, decibelsToGain (gravityDb / 2.0f));
}

void TiltStage::updateCoefficients (float gravityDb) noexcept
{
    const auto low = lowShelfFor (sampleRate, gravityDb, pivotNow, slopeValue);
    const auto high = highShelfFor (sampleRate, gravityDb, pivotNow, slopeValue);
    for (int ch = 0; ch < 2; ++ch)
    {
        writeCoefficients (shelves[0], ch, low);
        writeCoefficients (shelves[1], ch, high);
    }
}

void TiltStage::process (float* const* channels, int numChannels, int n) noexcept
{
    runStereoCascade (shelves, 2, channels, channels, std::min (numChannels, 2), n);
}
} // namespace kv3

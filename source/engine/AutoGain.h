#pragma once

#include "engine/LearnedValues.h"

namespace kv3
{
/** The equaliser as the parameters set it, for auto-gain's loudness estimate. */
struct EqualiserSettings
{
    float gravity = 0.0f, pivot = 100.0f, slope = 0.707f;
    bool hpfOn = false;
    float hpfFreq = 0.0f;
};

/** What a learn pass measured that auto-gain needs. */
struct AutoGainMeasurement
{
    double meanSquareSum = 0.0;
    int loudBlocks = 0;
    float keyPeakMax = 0.0f;
    const Relaxed<float>* powerSpectrumSum = nullptr;
    int numBins = 0;
    float sampleRate = 44100.0f;
};

/** Stores the auto-gain data of a completed pass: RMS, kick peak and the 24-band power spectrum. */
void captureAutoGainData (LearnedValues& learned, const AutoGainMeasurement& measured) noexcept;

/** Gain in dB (-18..18) that brings the learned bass, as the current equaliser changes it, to 8 dB
    under the learned kick peak (or back to its learned level when no kick was heard).
    Pure and lock-free: callable from the audio thread and the message thread. */
float computeAutoGainDb (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept;

/** The audio thread's auto-gain: recomputed only when the equaliser or the learned data change. */
class AutoGainCache
{
public:
    float get (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept;

    /** One consistent copy of everything the computation reads. */
    struct Inputs
    {
        EqualiserSettings eq;
        double sampleRate = 0.0;
        bool learned = false;
        float rmsDb = 0.0f, kick = 0.0f;
        std::array<float, numAutoGainBands> bands {};

        static Inputs of (const LearnedValues& learned, double sampleRate, const EqualiserSettings& eq) noexcept;
        bool operator== (const Inputs& other) const noexcept;
    };

private:
    Inputs last;
    float lastResult = 0.0f;
    bool valid = false;
};
} // namespace kv3

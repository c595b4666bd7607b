#pragma once

namespace kv3
{
/** Output gain, ramped linearly across each block from the previous block's (the first block after
    prepare starts at its own, so the start does not depend on the host's block length), then the
    polarity multiplier, which follows the learned polarity with a 15 ms one-pole so that a flip passes
    smoothly through zero. */
class OutputStage
{
public:
    void prepare (double sampleRate, float phasePolarity) noexcept;

    /** Sets this block's gain target in dB; channels are then processed from the same start. */
    void beginBlock (float targetDb) noexcept;
    void applyGain (float* samples, int n) const noexcept;
    void applyPolarity (float* samples, int n, float phasePolarity) noexcept;
    void endBlock() noexcept;

    float gainNow() const noexcept { return gainStart; }
    float polarityNow() const noexcept { return polarity; }

private:
    float gainStart = 1.0f, gainTarget = 1.0f;
    float polarity = 1.0f, polarityAfterChannel = 1.0f;
    float polarityCoefficient = 0.0f;
    bool started = false;
};
} // namespace kv3

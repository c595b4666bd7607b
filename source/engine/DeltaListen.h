#pragma once

#include <vector>

namespace kv3
{
/** Lets the user hear only what the ducking takes away. It keeps a copy of the signal entering the
    ducking and, while listening, replaces the ducked signal with the difference (entering minus
    leaving). The difference then runs through the rest of the chain (output gain, polarity,
    ceiling) like the normal output does, so it lines up with it sample for sample and sounds at the
    level the cut has in the output: delta plus ducked output gives back the unducked output.
    Switching crossfades over fadeSeconds, so it never clicks. While off and faded out it does
    nothing at all, not even the copy.

    Once the ducking stops cutting, its flat filters still differ from their input by their
    rounding noise (about -88 dB RMS under a full bass), which is no cut. So the difference passes
    from the first sample the ducking cuts and fades out over fadeSeconds after its last cut: the
    filters' settling right after a cut is still heard, and between kicks there is silence. */
class DeltaListen
{
public:
    static constexpr double fadeSeconds = 0.02;

    void prepare (double sampleRate, int maxBlockSize, bool on);

    /** Sets this block's target; true when the ducking's input must be kept for it. */
    bool beginBlock (bool on) noexcept;

    /** Keeps the signal as it enters the ducking (up to two channels). */
    void keepInput (const float* const* channels, int numChannels, int n) noexcept;

    /** Turns the ducked channels into the mix of ducked signal and removed part; the ducking cut
        from sample cutBegin to cutEnd of this block (equal when it cut nothing). */
    void apply (float* const* channels, int numChannels, int n, int cutBegin, int cutEnd) noexcept;

    /** 0 = the ducked signal, 1 = only the removed part. */
    float mix() const noexcept { return current; }

private:
    std::vector<float> input[2];
    float current = 0.0f, target = 0.0f, step = 1.0f;
    float gate = 0.0f; // how much of the difference passes: 1 while cutting, fading to 0 after
};
} // namespace kv3

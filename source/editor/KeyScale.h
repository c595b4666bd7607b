#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** The key's level against the ducking threshold, beside the threshold knob and on its -60..0 dB
    scale: a bar that rises with the key (amber where it passes the threshold, the part that is cut
    from), a held peak line, and the threshold's own position marked. Ballistics as the meters: an
    instant rise, a 0.9 fall per frame and a peak held for 45 frames. */
class KeyScale
{
public:
    static constexpr float floorDb = -60.0f, ceilingDb = 0.0f;
    static constexpr float barX = 548.0f, barWidth = 6.0f, topY = 396.0f, bottomY = 450.0f;
    static constexpr int peakHoldFrames = 45;

    /** Everything the scale draws: the slot, the bar and the threshold's pointer. */
    static juce::Rectangle<int> bounds() noexcept { return { 538, 388, 22, 68 }; }

    /** y of a level in dB, clamped to the scale. */
    static float yOfDb (float dB) noexcept;

    /** One frame: the key's linear peak and the threshold in dB. */
    void update (float keyPeak, float thresholdDb) noexcept;

    void paint (juce::Graphics& g) const;

    float levelDb() const noexcept { return level; }
    float peakDb() const noexcept { return peak; }
    float thresholdDb() const noexcept { return threshold; }

private:
    float level = floorDb, peak = floorDb, threshold = 0.0f;
    int hold = 0;
};
} // namespace kv3

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** One frame's meter readings, as plain values. */
struct MeterInputs
{
    float outputPeak = 0.0f;  // linear
    float keyPeak = 0.0f;     // linear
    float duckDepthDb = 0.0f; // 0..24
    bool bass = true;
};

/** Ballistics of the OUT and SC meters, advanced once per painted frame: instant rise and
    a 0.9 fall, a peak line held for 45 frames, a smoothed reduction bar, and clip flags that
    stay lit until the user clears them. */
class MeterState
{
public:
    struct Meter
    {
        float level = 0.0f, peak = 0.0f;
        int hold = 0;
    };

    static constexpr int peakHoldFrames = 45;

    void update (const MeterInputs& in) noexcept;

    /** True when both states paint the same picture: the bars, peak lines and reduction bar within a
        sixty-fourth of a pixel, the clip indicators alike. */
    bool drawsLike (const MeterState& other) const noexcept;
    void clearClips() noexcept { outClip = scClip = false; }

    Meter out, sc;
    float reduction = 0.0f;
    bool outClip = false, scClip = false;

private:
    static void follow (Meter& meter, float target) noexcept;
};

/** Paints the meters of the meter panel from a MeterState. */
namespace meters
{
    constexpr float barTop = 129.0f, barHeight = 331.0f, barWidth = 8.0f;
    constexpr float outX = 893.0f, scX = 923.0f;
    constexpr juce::uint32 bassColour = 0xFF00D4FF, kickColour = 0xFFFF9D00;

    /** Everything the meters paint, in window units: both bars, the reduction bar and the clip tabs. */
    inline juce::Rectangle<int> area() noexcept { return { 889, 116, 46, 346 }; }

    /** Where two meter states are painted differently, in window units: the columns of each bar that
        moved, from its highest drawing down, and the clip tabs that came or went. */
    juce::RectangleList<int> changedArea (const MeterState& before, const MeterState& after, bool bass);

    /** The area whose click clears the clip indicators. */
    inline bool isClipResetArea (juce::Point<int> p) noexcept
    {
        return p.x >= 887 && p.x < 937 && p.y >= 116 && p.y < 464;
    }

    /** The peak line's colour: each channel moved 2/7 of the way to white. */
    juce::Colour lightened (juce::Colour c) noexcept;

    void paint (juce::Graphics& g, const MeterState& state, bool bass);
    void paintMeter (juce::Graphics& g, float x, float level, float peak, juce::Colour colour);
    void paintClipIndicator (juce::Graphics& g, float x);
} // namespace meters
} // namespace kv3

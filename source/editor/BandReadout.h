#pragma once

#include "engine/Bands.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace kv3
{
/** The cut of one ducking band, read out while the mouse is over the band in the display. A cut
    lasts only as long as a kick, so each band's value is held at its peak for 45 frames (about
    0.7 s) before it falls back, long enough to read. */
class BandReadout
{
public:
    static constexpr int peakHoldFrames = 45;
    static constexpr float halfWidth = 20.0f; // half the spacing of the bands on the display

    /** The mouse in window pixels, or nothing when it has left the window. */
    void hover (juce::Point<float> position) noexcept { mouse = position; hovering = true; }
    void leave() noexcept { hovering = false; }

    /** One frame: the band centres and their cuts in dB; shown only while ducking. */
    void update (const std::array<float, numBands>& centresHz, const std::array<float, numBands>& cutsDb, bool ducking) noexcept;

    /** The band under the mouse, or -1. */
    int hoveredBand() const noexcept;
    float heldCutDb (int band) const noexcept { return held[(size_t) band]; }

    /** The text of the readout, empty when none is shown. */
    juce::String text() const;

    void paint (juce::Graphics& g) const;

private:
    std::array<float, numBands> centres {}, held {};
    std::array<int, numBands> hold {};
    juce::Point<float> mouse;
    bool hovering = false, shown = false;
};
} // namespace kv3

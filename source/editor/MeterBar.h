#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** A meter's bar: upright, with rounded ends, its colour fading from the top to the foot. It is
    worked out pixel by pixel, each pixel from the bar alone, so that a bar drawn under any clip is
    the bar drawn whole. Through the window's renderer it is blended straight into the window's
    pixels: the framework would build an edge table of the shape and fill it through a gradient's
    table each frame. Otherwise it is drawn into an image of its own and placed, which gives the
    same pixels. */
struct MeterBar
{
    juce::Rectangle<float> area; // window units
    float cornerRadius = 0.0f;   // window units
    juce::Colour top, foot;

    void paint (juce::Graphics& g) const;
};
} // namespace kv3

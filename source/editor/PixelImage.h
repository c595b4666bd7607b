#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** Places the part of an image that the context's clip reaches. The image is drawn at a pixel scale
    of the window, its top left at imageOrigin in pixels of that scale: when the context has that
    scale, placing it is a plain copy, pixel for pixel what placing the whole image gives.

    Only the part under the clip is placed: the framework clips an image placed under a clip of many
    rectangles with an edge table of the whole image, cut by each of them. */
void placePixelImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale);
} // namespace kv3

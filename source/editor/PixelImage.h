#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** Places the part of an image that the context's clip reaches. The image is drawn at a pixel scale
    of the window, its top left at imageOrigin in pixels of that scale: when the context has that
    scale, placing it is a plain copy, pixel for pixel what placing the whole image gives.

    Through the window's renderer, the copy goes rectangle by rectangle of the clip. Through another,
    the image is placed strip by strip of columns, each only as far as the clip reaches into it: the
    framework clips an image placed under a clip of many rectangles with an edge table of the whole
    image, cut by each of them. */
void placePixelImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale);
} // namespace kv3

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** The window's background artwork, drawn in code: the header with the maker, title and track
    selector well, the spectrum well, the three control panels with their knob bodies, switch wells
    and captions, and the meter panel. Everything that moves is drawn over it. */
namespace artwork
{
    constexpr int width = 982, height = 520;

    /** A new image of the artwork at the given pixel size, its shapes and texts drawn at that size
        (never a scaled bitmap). Each size is drawn once and kept in the framework's image cache while
        it is in use. */
    juce::Image render (int imageWidth, int imageHeight);
} // namespace artwork
} // namespace kv3

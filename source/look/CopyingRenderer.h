#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** The framework's software renderer, with a plain copy for an opaque image placed pixel for pixel.

    Placing an image, the framework builds an edge table of the image's area, cuts it by every
    rectangle of the clip, and then converts pixel by pixel through a loop that knows the pixel
    sizes only at run time. Under a clip of many rectangles, as a window repainting what moved has,
    that costs several times the copying itself. Here each rectangle of the clip is copied row by
    row instead, with the same pixels as a result. */
class CopyingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    /** Copies an RGB image as drawImage (image, placement) would with the current state, when that is
        a plain copy: full opacity, a placement that lands on whole pixels and a clip of rectangles.
        Returns false, having drawn nothing, when it is not. */
    bool copyImage (const juce::Image& image, const juce::AffineTransform& placement);

    /** The copy when g draws through a CopyingRenderer, else the framework's drawImage. */
    static void placeImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement);
};
} // namespace kv3

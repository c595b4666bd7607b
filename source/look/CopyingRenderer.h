#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace kv3
{
/** The framework's software renderer, with a plain copy for an opaque image placed pixel for pixel.

    Placing an image, the framework builds an edge table of the image's area, cuts it by every
    rectangle of the clip, and then converts pixel by pixel through a loop that knows the pixel
    sizes only at run time. Under a clip of many rectangles, as a window repainting what moved has,
    that costs several times the copying itself. Here each rectangle of the clip is copied row by
    row instead, with the same pixels as a result. A painter that works out its pixels itself can
    also write them straight into the renderer's pixels (pixelTarget). */
class CopyingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    /** Where an opaque image lands in the pixels being drawn when each of its pixels lands on one
        of them, as a copy would place it. */
    struct PixelTarget
    {
        juce::Image pixels;               // RGB, three bytes a pixel or four (the fourth ignored), or ARGB
        juce::Point<int> origin;          // where the image's top left lies in them
        juce::RectangleList<int> areas;   // the parts of the clip the image covers, in those pixels
    };

    /** The target for an area of an opaque image (in the image's pixels) placed by the transform with
        the current state: a placement that lands on whole pixels and a clip of rectangles. Nothing
        otherwise. Whoever writes there writes opaque pixels, whatever the current opacity. */
    std::optional<PixelTarget> pixelTarget (juce::Rectangle<int> imageArea, const juce::AffineTransform& placement);

    /** The target when g draws through a CopyingRenderer, else nothing. */
    static std::optional<PixelTarget> pixelTarget (juce::Graphics& g, juce::Rectangle<int> imageArea, const juce::AffineTransform& placement);

    /** Copies an RGB image as drawImage (image, placement) would with the current state, when that is
        a plain copy (at full opacity too). Returns false, having drawn nothing, when it is not. */
    bool copyImage (const juce::Image& image, const juce::AffineTransform& placement);

    /** The copy when g draws through a CopyingRenderer, else the framework's drawImage. */
    static void placeImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement);
};
} // namespace kv3

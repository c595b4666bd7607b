/*
 * Lets the software renderer place an opaque RGB image by copying rows instead of rendering it.
 * pixelTarget checks three things: the clip is a list of rectangles, the target pixels have a
 * layout this code writes, and the transform lands the image on whole pixels. It then returns the
 * clip rectangles the image covers. copyImage uses that target to copy each rectangle row by row,
 * and placeImage tries it before falling back to the framework's drawImageTransformed.
 */
#include "look/CopyingRenderer.h"

#include "look/PixelRows.h"
#include "look/Prefetch.h"

namespace kv3
{
namespace
{
    using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;
    using RectangleRegion = juce::RenderingHelpers::ClipRegions<SavedState>::RectangleListRegion;

    /** Where the framework would put the image's top left, or nothing when it would resample. */
    std::optional<juce::Point<int>> wholePixelOrigin (const SavedState& state, const juce::AffineTransform& placement)
    {
        const auto t = state.transform.getTransformWith (placement);
        // Any scale, rotation or shear beyond 0.002 would make the framework resample, so the
        // placement cannot be a copy.
        if (! SavedState::isOnlyTranslationAllowingError (t, 0.002f))
            return std::nullopt;
        // rounded as the framework rounds it, to a 256th of a pixel first
        const int tx = (int) (t.getTranslationX() * 256.0f), ty = (int) (t.getTranslationY() * 256.0f);
        // Unless low quality is set, any of the top three bits of the fractional 256ths (values 32
        // and up) makes the framework resample. Example: 10.05 gives 2572, whose fraction of 12
        // passes and rounds to pixel 10.
        if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
            return std::nullopt;
        // Adding 128 before the shift rounds to the nearest whole pixel.
        return juce::Point<int> ((tx + 128) >> 8, (ty + 128) >> 8);
    }

    /** RGB three bytes a pixel, or four (a window on a 32-bit display, which ignores the fourth), or ARGB. */
    bool holdsPixelsWeWrite (const juce::Image& pixels)
    {
        const juce::Image::BitmapData data (pixels, juce::Image::BitmapData::readOnly);
        if (pixels.getFormat() == juce::Image::RGB)
            return data.pixelStride == 3 || data.pixelStride == 4;
        return pixels.getFormat() == juce::Image::ARGB && data.pixelStride == 4;
    }

    // Source rows are prefetched this many rows ahead of the copy.
    constexpr int rowsAhead = 4;

    void copyRow (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source, juce::Point<int> origin, int y,
                  juce::Range<int> columns)
    {
        // Source and target columns differ by the origin, so column x of the target reads image
        // column x - origin.x.
        const auto* from = source.getPixelPointer (columns.getStart() - origin.x, y - origin.y);
        copyRgbRun (target.getPixelPointer (columns.getStart(), y), target.pixelStride, from, columns.getLength());
    }
} // namespace

std::optional<CopyingRenderer::PixelTarget> CopyingRenderer::pixelTarget (juce::Rectangle<int> imageArea,
                                                                          const juce::AffineTransform& placement)
{
    auto& state = *stack;
    const auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get());
    if (rectangles == nullptr || ! holdsPixelsWeWrite (state.image))
        return std::nullopt;
    const auto origin = wholePixelOrigin (state, placement);
    if (! origin.has_value())
        return std::nullopt;
    PixelTarget target { state.image, *origin, rectangles->clip };
    // The image's area is moved to where it lands, then cut by the clip and by the target bounds,
    // so copying never leaves the target image.
    target.areas.clipTo (imageArea + *origin);
    target.areas.clipTo (state.image.getBounds());
    return target;
}

std::optional<CopyingRenderer::PixelTarget> CopyingRenderer::pixelTarget (juce::Graphics& g, juce::Rectangle<int> imageArea,
                                                                          const juce::AffineTransform& placement)
{
    if (auto* renderer = dynamic_cast<CopyingRenderer*> (&g.getInternalContext()))
        return renderer->pixelTarget (imageArea, placement);
    return std::nullopt;
}

bool CopyingRenderer::copyImage (const juce::Image& image, const juce::AffineTransform& placement)
{
    // A fill colour below full alpha would blend, which a plain copy cannot reproduce.
    if (image.getFormat() != juce::Image::RGB || stack->fillType.colour.getAlpha() != 0xFF)
        return false;
    const auto target = pixelTarget (image.getBounds(), placement);
    if (! target.has_value())
        return false;
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    // The row copy reads three bytes a pixel, so other source layouts are left to the framework.
    if (source.pixelStride != 3)
        return false;
    const juce::Image::BitmapData pixels (target->pixels, juce::Image::BitmapData::readWrite);
    for (const auto& area : target->areas)
    {
        const auto bytes = (size_t) area.getWidth() * 3;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            // the rows lie a picture's width apart, too far for the processor to foresee
            if (y + rowsAhead < area.getBottom())
                prefetchBytes (source.getPixelPointer (area.getX() - target->origin.x, y + rowsAhead - target->origin.y), bytes);
            copyRow (pixels, source, target->origin, y, area.getHorizontalRange());
        }
    }
    return true;
}

void CopyingRenderer::placeImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement)
{
    if (auto* renderer = dynamic_cast<CopyingRenderer*> (&g.getInternalContext()))
        if (renderer->copyImage (image, placement))
            return;
    // This is reached when g does not draw through a CopyingRenderer or when copyImage refused.
    // Nothing has been drawn in either case.
    g.drawImageTransformed (image, placement);
}
} // namespace kv3

/*
 * Places only the part of an image that the context's clip covers. placePixelImage returns at once
 * on an empty clip. When the context's internal renderer is a CopyingRenderer, it hands the whole
 * clip to placeUnderClip in one call. Otherwise it walks the image's window-space footprint in
 * 64-unit column strips and, for each strip the clip touches, narrows the clip to that strip and
 * calls placeUnderClip. placeUnderClip maps the clip into image pixels, cuts the image to them and
 * places that piece back at its own spot.
 */
#include "editor/PixelImage.h"

#include "look/CopyingRenderer.h"

namespace kv3
{
namespace
{
    void placeUnderClip (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale)
    {
        // Clip bounds are in window units: times scale gives pixels, minus the origin gives image
        // pixels, cut to the image. Example: clip (10, 0, 20, 20), scale 2, origin (4, 0) gives
        // (20, 0, 40, 40), then (16, 0, 40, 40).
        const auto pixels = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().translated (-imageOrigin.x, -imageOrigin.y)
                                .getIntersection (image.getBounds());
        if (pixels.isEmpty())
            return;
        // Opacity and quality are reset so that a state left by the caller does not fade or filter
        // the copy.
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        // The piece's first pixel sits at origin plus its offset in pixel space; scaling by 1 /
        // scale brings that back to window units.
        CopyingRenderer::placeImage (g, image.getClippedImage (pixels),
                                     juce::AffineTransform::translation ((float) (imageOrigin.x + pixels.getX()), (float) (imageOrigin.y + pixels.getY()))
                                         .scaled (1.0f / scale));
    }
} // namespace

void placePixelImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale)
{
    if (g.isClipEmpty())
        return;
    if (dynamic_cast<CopyingRenderer*> (&g.getInternalContext()) != nullptr)
        return placeUnderClip (g, image, imageOrigin, scale);
    constexpr int stripWidth = 64; // window units
    // The image's footprint in window units: shifted by the origin in pixels, divided by scale and
    // rounded outwards.
    const auto placed = ((image.getBounds() + imageOrigin).toFloat() / scale).getSmallestIntegerContainer();
    for (int x = placed.getX(); x < placed.getRight(); x += stripWidth)
    {
        // The last strip may be narrower: a footprint 150 wide gives strips of 64, 64 and 22.
        const auto strip = placed.withLeft (x).withWidth (std::min (stripWidth, placed.getRight() - x));
        if (! g.clipRegionIntersects (strip))
            continue;
        // The saved state restores the clip after each strip, so one strip's clip does not narrow
        // the next.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (strip);
        placeUnderClip (g, image, imageOrigin, scale);
    }
}
} // namespace kv3

#include "editor/PixelImage.h"

#include "editor/Prefetch.h"

namespace kv3
{
namespace
{
    /** A large image is placed in short runs from row to row, each missing the cache: all asked for at once. */
    void prefetchPixels (const juce::Image& image, juce::Rectangle<int> pixels)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
            prefetchBytes (data.getPixelPointer (pixels.getX(), y), (size_t) (pixels.getWidth() * data.pixelStride));
    }
} // namespace

void placePixelImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale)
{
    if (g.isClipEmpty())
        return;
    const auto pixels = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().translated (-imageOrigin.x, -imageOrigin.y)
                            .getIntersection (image.getBounds());
    if (pixels.isEmpty())
        return;
    prefetchPixels (image, pixels);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (image.getClippedImage (pixels),
                            juce::AffineTransform::translation ((float) (imageOrigin.x + pixels.getX()), (float) (imageOrigin.y + pixels.getY()))
                                .scaled (1.0f / scale));
}
} // namespace kv3

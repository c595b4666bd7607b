#include "editor/PixelImage.h"

#include "look/CopyingRenderer.h"

namespace kv3
{
void placePixelImage (juce::Graphics& g, const juce::Image& image, juce::Point<int> imageOrigin, float scale)
{
    if (g.isClipEmpty())
        return;
    const auto pixels = (g.getClipBounds().toFloat() * scale).getSmallestIntegerContainer().translated (-imageOrigin.x, -imageOrigin.y)
                            .getIntersection (image.getBounds());
    if (pixels.isEmpty())
        return;
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    CopyingRenderer::placeImage (g, image.getClippedImage (pixels),
                                 juce::AffineTransform::translation ((float) (imageOrigin.x + pixels.getX()), (float) (imageOrigin.y + pixels.getY()))
                                     .scaled (1.0f / scale));
}
} // namespace kv3

#include "look/CopyingRenderer.h"

#include "look/Prefetch.h"

#include <cstring>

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
        if (! SavedState::isOnlyTranslationAllowingError (t, 0.002f))
            return std::nullopt;
        // rounded as the framework rounds it, to a 256th of a pixel first
        const int tx = (int) (t.getTranslationX() * 256.0f), ty = (int) (t.getTranslationY() * 256.0f);
        if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
            return std::nullopt;
        return juce::Point<int> ((tx + 128) >> 8, (ty + 128) >> 8);
    }

    void copyRow (const juce::Image::BitmapData& target, const juce::Image::BitmapData& source, juce::Point<int> origin, int y,
                  juce::Range<int> columns)
    {
        const auto* from = source.getPixelPointer (columns.getStart() - origin.x, y - origin.y);
        auto* to = target.getPixelPointer (columns.getStart(), y);
        const int width = columns.getLength();
        if (target.pixelFormat == juce::Image::RGB)
        {
            std::memcpy (to, from, (size_t) width * 3);
            return;
        }
        const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (from);
        auto* argb = reinterpret_cast<juce::PixelARGB*> (to);
        for (int x = 0; x < width; ++x)
            argb[x].set (rgb[x]);
    }

    constexpr int rowsAhead = 4;

    bool copyable (const juce::Image& image, const juce::Image& target)
    {
        return image.getFormat() == juce::Image::RGB && (target.getFormat() == juce::Image::RGB || target.getFormat() == juce::Image::ARGB);
    }
} // namespace

bool CopyingRenderer::copyImage (const juce::Image& image, const juce::AffineTransform& placement)
{
    auto& state = *stack;
    const auto* rectangles = dynamic_cast<const RectangleRegion*> (state.clip.get());
    if (rectangles == nullptr || state.fillType.colour.getAlpha() != 0xFF || ! copyable (image, state.image))
        return false;
    const auto origin = wholePixelOrigin (state, placement);
    if (! origin.has_value())
        return false;

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (state.image, juce::Image::BitmapData::readWrite);
    if (source.pixelStride != 3 || target.pixelStride != (target.pixelFormat == juce::Image::RGB ? 3 : 4))
        return false;
    const auto placed = (image.getBounds() + *origin).getIntersection (state.image.getBounds());
    for (const auto& rectangle : rectangles->clip)
    {
        const auto area = rectangle.getIntersection (placed);
        const auto bytes = (size_t) area.getWidth() * 3;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            // the rows lie a picture's width apart, too far for the processor to foresee
            if (y + rowsAhead < area.getBottom())
                prefetchBytes (source.getPixelPointer (area.getX() - origin->x, y + rowsAhead - origin->y), bytes);
            copyRow (target, source, *origin, y, area.getHorizontalRange());
        }
    }
    return true;
}

void CopyingRenderer::placeImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& placement)
{
    if (auto* renderer = dynamic_cast<CopyingRenderer*> (&g.getInternalContext()))
        if (renderer->copyImage (image, placement))
            return;
    g.drawImageTransformed (image, placement);
}
} // namespace kv3

/*
 * Checks that kv3::CopyingRenderer produces exactly the same pixels as
 * juce::LowLevelGraphicsSoftwareRenderer when an image is drawn, and that copyImage reports
 * success only for placements it copies itself. place builds a noisy window image, wraps it in
 * either renderer with the same origin, a clip of several rectangles and a scale, applies the
 * Placement's painter state, and draws the image. On the copying renderer, a false result from
 * copyImage falls back to drawImageTransformed. Further tests cover placeImage drawn through an
 * ordinary Graphics and WindowLook acting as the default look and feel while any shared pointer
 * holds it.
 */
#include "look/CopyingRenderer.h"
#include "look/WindowLook.h"
#include "support/WidePixelImage.h"

#include <gtest/gtest.h>

namespace
{
/** The window's pixels: RGB three bytes a pixel, ARGB, or RGB four bytes a pixel (a window on a
    32-bit display on Windows). */
enum class Window
{
    rgb,
    argb,
    wideRgb
};

// Fills an image with seeded random colours, so the same seed gives the same pixels in both
// renderer runs. Every format other than ARGB has its alpha forced opaque, and the wide option
// ignores format and uses the four-byte RGB helper.
juce::Image noise (juce::Image::PixelFormat format, int width, int height, int seed, bool wide = false)
{
    auto image = wide ? kv3test::wideRgbImage (width, height) : juce::Image (format, width, height, false);
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | (format == juce::Image::ARGB ? 0u : 0xFF000000u)));
    return image;
}

// Counts pixels whose colours differ at all; it walks a's size, so b must be at least as large.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += pa.getPixelColour (x, y) != pb.getPixelColour (x, y) ? 1 : 0;
    return differing;
}

/** How a window's painting places an image: a context with an origin and a clip of several
    rectangles, the window's scale, a state the painter sets, then the image placed by a transform. */
struct Placement
{
    const char* name;
    Window window;
    juce::Image::PixelFormat imageFormat;
    float windowScale;
    juce::AffineTransform transform; // of the image, in the scaled context's units
    std::function<void (juce::Graphics&)> state;
    bool copied; // whether the renderer copies it itself or leaves it to the framework
};

// Built once: four separate rectangles, one of them only 3 × 3, so that clipping is tested against
// small and uneven pieces.
const juce::RectangleList<int>& windowClip()
{
    static const juce::RectangleList<int> clip = []
    {
        juce::RectangleList<int> list;
        for (const auto r : { juce::Rectangle<int> (0, 0, 50, 40), juce::Rectangle<int> (64, 10, 64, 90),
                              juce::Rectangle<int> (140, 50, 3, 3), juce::Rectangle<int> (20, 70, 30, 60) })
            list.add (r);
        return list;
    }();
    return clip;
}

// Rebuilds the same seed-1 noise on each call, so the check in the test loop compares against a
// window nothing has drawn on.
juce::Image windowPixels (Window window)
{
    return noise (window == Window::argb ? juce::Image::ARGB : juce::Image::RGB, 160, 120, 1, window == Window::wideRgb);
}

/** The target after placing the image through a renderer: the framework's own, or the copying one. */
juce::Image place (const Placement& p, bool copying, bool* copied = nullptr)
{
    auto target = windowPixels (p.window);
    const auto image = noise (p.imageFormat, 90, 70, 2);
    // The negative x puts part of the placed image left of the window's pixels, so the renderers
    // must also agree at the clipped edges.
    const juce::Point<int> origin (-7, 5); // where the painted component lies in the window's image
    std::unique_ptr<juce::LowLevelGraphicsContext> context;
    if (copying)
        context = std::make_unique<kv3::CopyingRenderer> (target, origin, windowClip());
    else
        context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (target, origin, windowClip());
    // The scale is added before the Graphics wraps the context, so each transform is read in
    // scaled units; at 1.5 a scale of 1 / 1.5 maps image pixels one to one onto window pixels.
    context->addTransform (juce::AffineTransform::scale (p.windowScale));
    juce::Graphics g (*context);
    // The lowest resampling quality is the baseline in both runs; the "resampled between pixels"
    // case raises it through its state.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    p.state (g);
    if (auto* renderer = dynamic_cast<kv3::CopyingRenderer*> (context.get()))
    {
        const bool done = renderer->copyImage (image, p.transform);
        if (copied != nullptr)
            *copied = done;
        if (! done)
            g.drawImageTransformed (image, p.transform);
    }
    else
    {
        g.drawImageTransformed (image, p.transform);
    }
    return target;
}

TEST (CopyingRenderer, PlacesAnImageAsTheFrameworkDoesAndCopiesOnlyWherePixelsMapOneToOne)
{
    const auto nothing = [] (juce::Graphics&) {};
    const auto at = [] (float x, float y) { return juce::AffineTransform::translation (x, y); };
    const Placement placements[] = {
        { "whole pixels, window RGB", Window::rgb, juce::Image::RGB, 1.0f, at (12.0f, -9.0f), nothing, true },
        { "whole pixels, window ARGB", Window::argb, juce::Image::RGB, 1.0f, at (12.0f, -9.0f), nothing, true },
        { "whole pixels, window RGB of four bytes", Window::wideRgb, juce::Image::RGB, 1.0f, at (12.0f, -9.0f), nothing, true },
        { "a 150 % window RGB of four bytes", Window::wideRgb, juce::Image::RGB, 1.5f, at (9.0f, 3.0f).scaled (1.0f / 1.5f), nothing, true },
        { "partly outside the window", Window::argb, juce::Image::RGB, 1.0f, at (100.0f, 80.0f), nothing, true },
        { "a fraction of a pixel, rounded", Window::argb, juce::Image::RGB, 1.0f, at (12.3f, 4.6f), nothing, true },
        { "a 200 % window, the image at its pixels", Window::argb, juce::Image::RGB, 2.0f, at (6.0f, 3.5f).scaled (0.5f), nothing, true },
        { "a 150 % window, the image at its pixels", Window::argb, juce::Image::RGB, 1.5f,
          at (9.0f, 3.0f).scaled (1.0f / 1.5f), nothing, true },
        { "a clip reduced and cut by the painter", Window::argb, juce::Image::RGB, 1.0f, at (5.0f, 5.0f),
          [] (juce::Graphics& g)
          {
              g.reduceClipRegion (0, 0, 120, 100);
              g.excludeClipRegion ({ 30, 20, 40, 30 });
          },
          true },
        { "resampled when scaled", Window::argb, juce::Image::RGB, 1.0f, at (3.0f, 2.0f).scaled (1.3f), nothing, false },
        { "resampled between pixels", Window::argb, juce::Image::RGB, 1.0f, at (12.3f, 4.6f),
          [] (juce::Graphics& g) { g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality); }, false },
        { "half opaque", Window::argb, juce::Image::RGB, 1.0f, at (12.0f, 3.0f), [] (juce::Graphics& g) { g.setOpacity (0.5f); },
          false },
        { "an image with alpha", Window::argb, juce::Image::ARGB, 1.0f, at (12.0f, 3.0f), nothing, false },
        { "a clip that is a path", Window::argb, juce::Image::RGB, 1.0f, at (12.0f, 3.0f),
          [] (juce::Graphics& g)
          {
              juce::Path disc;
              disc.addEllipse (10.0f, 10.0f, 80.0f, 60.0f);
              g.reduceClipRegion (disc);
          },
          false },
    };
    // For each placement, the copy decision must match copied, the two renderers must agree on
    // every pixel, and the framework's result must differ from the untouched window in more than
    // 100 pixels, which proves that something was drawn.
    for (const auto& p : placements)
    {
        bool copied = false;
        const auto copiedImage = place (p, true, &copied);
        const auto framework = place (p, false);
        EXPECT_EQ (copied, p.copied) << p.name;
        EXPECT_EQ (differingPixels (copiedImage, framework), 0) << p.name;
        EXPECT_GT (differingPixels (framework, windowPixels (p.window)), 100) << p.name << ": the image was placed";
    }
}

// placeImage drawn through a Graphics on a plain image must place image pixel (0, 0) at (10, 10)
// and the last pixel (39, 29) at (49, 39), while (50, 40), just past the image, stays transparent.
TEST (CopyingRenderer, PlaceImageDrawsThroughAnyContext)
{
    const auto image = noise (juce::Image::RGB, 40, 30, 3);
    juce::Image plain (juce::Image::ARGB, 60, 50, true);
    {
        juce::Graphics g (plain);
        kv3::CopyingRenderer::placeImage (g, image, juce::AffineTransform::translation (10.0f, 10.0f));
    }
    EXPECT_EQ (plain.getPixelAt (10, 10), image.getPixelAt (0, 0));
    EXPECT_EQ (plain.getPixelAt (49, 39), image.getPixelAt (39, 29));
    EXPECT_EQ (plain.getPixelAt (50, 40).getAlpha(), 0);
}

// SharedResourcePointer gives both holders one WindowLook, so it stays the default until the outer
// holder goes. Contexts it creates are CopyingRenderer instances, and the earlier default comes
// back once nothing holds it.
TEST (WindowLook, IsTheDefaultWhileHeldAndMakesCopyingRenderers)
{
    auto& before = juce::LookAndFeel::getDefaultLookAndFeel();
    {
        juce::SharedResourcePointer<kv3::WindowLook> first;
        {
            juce::SharedResourcePointer<kv3::WindowLook> second;
            EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second.get());
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.get()) << "still held by the first";
        juce::Image window (juce::Image::ARGB, 20, 20, true);
        const auto context = juce::LookAndFeel::getDefaultLookAndFeel().createGraphicsContext (window, {}, juce::Rectangle<int> (20, 20));
        EXPECT_NE (dynamic_cast<kv3::CopyingRenderer*> (context.get()), nullptr);
    }
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &before) << "the framework's own default is back";
}
} // namespace

/*
 * Checks MeterBar, a rounded bar with a vertical gradient from top to foot. It must blend into
 * window images of three pixel layouts identically whether painted whole or piece by piece through
 * CopyingRenderer, and it must stay close to the framework's own gradient-filled rounded
 * rectangle.
 */
#include "editor/MeterBar.h"
#include "look/CopyingRenderer.h"
#include "support/WidePixelImage.h"

#include <gtest/gtest.h>

namespace
{
using kv3::MeterBar;

/** The window's pixels: ARGB, RGB three bytes a pixel, or RGB four bytes a pixel. */
juce::Image windowPixels (int kind, float scale)
{
    // The test window is 60 × 200 units at the scale; for example, 1.25 gives 75 × 250 pixels.
    const int w = juce::roundToInt (60 * scale), h = juce::roundToInt (200 * scale);
    // Kind 0 is ARGB, kind 1 is the framework's RGB and kind 2 is RGB at four bytes a pixel.
    auto image = kind == 2 ? kv3test::wideRgbImage (w, h) : juce::Image (kind == 0 ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF202226u));
    g.setColour (juce::Colour (0xFF5A3010u));
    g.fillRect (0, 40, 60, 9); // something under the bar that it must blend over
    return image;
}

// The three bars cover a tall bar, one shorter than its two 4-unit corners (6.5 < 8), and one
// starting at half and quarter units.
const MeterBar bars[] = {
    { { 20.0f, 30.0f, 8.0f, 140.0f }, 4.0f, juce::Colour (0xFF00D4FFu), juce::Colour (0x5900D4FFu) },
    { { 20.3f, 30.6f, 8.0f, 6.5f }, 4.0f, juce::Colour (0xFFFFD24Au), juce::Colour (0x4DFFD24Au) }, // shorter than its ends
    { { 19.5f, 12.25f, 8.0f, 170.0f }, 4.0f, juce::Colour (0xFFFF9D00u), juce::Colour (0x59FF9D00u) },
};

/** Paints a bar through a renderer with a clip of several rectangles, as a repainting window has. */
void paintThrough (juce::Image& target, const MeterBar& bar, float scale, bool windowRenderer, const juce::RectangleList<int>& clip)
{
    // The pieced paint goes through CopyingRenderer; the reference goes through the framework's
    // software renderer over the whole image.
    std::unique_ptr<juce::LowLevelGraphicsContext> context;
    if (windowRenderer)
        context = std::make_unique<kv3::CopyingRenderer> (target, juce::Point<int>(), clip);
    else
        context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (target, juce::Point<int>(), clip);
    juce::Graphics g (*context);
    // The scale is applied as a transform, so the bar's edges land on fractional pixels at 1.25
    // and 1.5.
    g.addTransform (juce::AffineTransform::scale (scale));
    bar.paint (g);
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()) });
        }
    return largest;
}

TEST (MeterBar, BlendedIntoTheWindowUnderAnyClipItIsTheBarDrawnWholeAndPlaced)
{
    for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        for (const int kind : { 0, 1, 2 })
            for (const auto& bar : bars)
            {
                const auto everything = juce::RectangleList<int> (windowPixels (kind, scale).getBounds());
                auto whole = windowPixels (kind, scale);
                paintThrough (whole, bar, scale, false, everything);

                // repainted piece by piece (pixels apart), each piece cutting the bar somewhere else
                auto pieces = windowPixels (kind, scale);
                // The four pieces tile the image without overlap, a top strip, then a left column
                // and two right blocks below it, so no pixel is blended twice.
                const int w = pieces.getWidth(), h = pieces.getHeight(), x = juce::roundToInt (23 * scale);
                for (const auto piece : { juce::Rectangle<int> (0, 0, w, h / 7), juce::Rectangle<int> (0, h / 7, x, h),
                                          juce::Rectangle<int> (x, h / 7, w, h / 3), juce::Rectangle<int> (x, h / 7 + h / 3, w, h) })
                    paintThrough (pieces, bar, scale, true, juce::RectangleList<int> (piece));
                // Any difference in any channel fails, so the piecewise paint must match exactly.
                EXPECT_EQ (largestDifference (pieces, whole), 0) << "scale " << scale << ", pixels " << kind << ", bar at " << bar.area.toString();
            }
}

TEST (MeterBar, LooksLikeTheFrameworksRoundedBarWithAGradient)
{
    for (const float scale : { 1.0f, 1.5f, 2.0f })
        for (const auto& bar : bars)
        {
            auto ours = windowPixels (0, scale);
            {
                juce::Graphics g (ours);
                g.addTransform (juce::AffineTransform::scale (scale));
                bar.paint (g);
            }
            auto framework = windowPixels (0, scale);
            {
                juce::Graphics g (framework);
                g.addTransform (juce::AffineTransform::scale (scale));
                const auto a = bar.area;
                g.setGradientFill (juce::ColourGradient (bar.top, a.getX(), a.getY(), bar.foot, a.getX(), a.getBottom(), false));
                g.fillRoundedRectangle (a, bar.cornerRadius);
            }
            // Up to 24 levels of difference per channel are allowed against the framework's
            // drawing, which is looser than the exact match above.
            EXPECT_LE (largestDifference (ours, framework), 24) << "scale " << scale << ", bar at " << bar.area.toString();
        }
}
} // namespace

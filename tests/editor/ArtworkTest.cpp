/*
 * Renders the plug-in's background image and checks it by sampling pixels. The tests check that
 * its size follows the requested dimensions, that dark wells sit inside brighter panels, that
 * every sampled pixel is opaque, and that caption text appears near the points where knob labels
 * go.
 */
#include "PixelProbe.h"
#include "editor/Artwork.h"

#include <gtest/gtest.h>

namespace
{
using namespace kv3;

TEST (Artwork, RendersAtWindowSizeAndScales)
{
    const auto native = artwork::render (982, 520);
    kv3test::keepPicture (native, "artwork");
    EXPECT_EQ (native.getWidth(), 982);
    EXPECT_EQ (native.getHeight(), 520);
    // Double the window size in both directions, as on a scaled display. The image must match the
    // requested size exactly, not stay at its native size.
    const auto doubled = artwork::render (1964, 1040);
    EXPECT_EQ (doubled.getWidth(), 1964);
    EXPECT_EQ (doubled.getBounds(), juce::Rectangle<int> (1964, 1040));
}

TEST (Artwork, WellsAreDarkerThanThePanelsAroundThem)
{
    const auto image = artwork::render (982, 520);
    const auto brightness = [&] (int x, int y) { return image.getPixelAt (x, y).getBrightness(); };
    EXPECT_LT (brightness (350, 200), brightness (60, 340));   // display well against the lower-left panel
    EXPECT_LT (brightness (897, 300), brightness (875, 300));  // meter slot against the meter panel
    EXPECT_LT (brightness (560, 355), brightness (450, 355));  // side-chain well against its panel
    // Samples a grid every 37 pixels across and 29 down instead of every pixel. The ASSERT stops
    // at the first transparent sample.
    for (int x = 0; x < 982; x += 37)
        for (int y = 0; y < 520; y += 29)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << "," << y; // opaque everywhere
}

TEST (Artwork, CaptionsSitWhereTheKnobLabelsExpectThem)
{
    const auto image = artwork::render (982, 520);
    // Looks in a 25 by 9 box around the point (plus or minus 12 and 4, inclusive). The point
    // counts as text if any pixel there is brighter than 0.45.
    const auto hasText = [&] (int centreX, int centreY)
    {
        float brightest = 0.0f;
        for (int x = centreX - 12; x <= centreX + 12; ++x)
            for (int y = centreY - 4; y <= centreY + 4; ++y)
                brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());
        return brightest > 0.45f;
    };
    EXPECT_TRUE (hasText (316, 469)); // GRAVITY
    EXPECT_TRUE (hasText (98, 469));  // PIVOT
    EXPECT_TRUE (hasText (503, 463)); // THRESH
    EXPECT_TRUE (hasText (776, 190)); // GAIN
    EXPECT_TRUE (hasText (776, 327)); // OUTPUT
    EXPECT_TRUE (hasText (897, 476)); // OUT
    EXPECT_TRUE (hasText (491, 26));  // title
    // An area expected to be empty must stay below that threshold, which shows the plain artwork
    // alone does not pass for text.
    EXPECT_FALSE (hasText (560, 200)); // empty display well
}
} // namespace

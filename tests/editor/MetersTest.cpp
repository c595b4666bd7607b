/*
 * Checks the meter ballistics in MeterState and the painting in the meters namespace. update()
 * takes one frame of peaks, ducking in dB and the bass flag. Levels rise at once and fall by a
 * tenth a frame, peak lines hold, and clip flags latch until cleared. paint() draws one state at
 * fixed window coordinates. changedArea and drawsLike let a repaint cover only what differs, and
 * this is checked against a whole painting at several scales.
 */
#include "PixelProbe.h"
#include "editor/Meters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace kv3;

// Converts dB to linear gain; -100 dB and below count as silence, 0.
float gain (float dB) { return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f; }

MeterInputs peaks (float outDb, float scDb = -100.0f, float duckDb = 0.0f, bool bass = true)
{
    return { gain (outDb), gain (scDb), duckDb, bass };
}

// -30 dB reads as half the meter. The quieter -60 dB input lets it fall to 0.45 and then 0.405,
// each 90 % of the last.
TEST (MeterBallistics, RiseAtOnceFallByTenPercentPerFrame)
{
    MeterState state;
    state.update (peaks (-30.0f));
    EXPECT_FLOAT_EQ (state.out.level, 0.5f);
    state.update (peaks (-60.0f));
    EXPECT_FLOAT_EQ (state.out.level, 0.45f);
    state.update (peaks (-100.0f));
    EXPECT_FLOAT_EQ (state.out.level, 0.405f);
}

TEST (MeterBallistics, PeakLineHoldsFor45FramesThenFalls)
{
    MeterState state;
    state.update (peaks (-6.0f));
    const float held = state.out.peak;
    // The peak holds for peakHoldFrames frames in all, counting the first, then falls by 10 % a
    // frame.
    for (int frame = 1; frame < MeterState::peakHoldFrames; ++frame)
    {
        state.update (peaks (-100.0f));
        ASSERT_FLOAT_EQ (state.out.peak, held) << "frame " << frame;
    }
    state.update (peaks (-100.0f));
    EXPECT_FLOAT_EQ (state.out.peak, 0.9f * held);
    state.update (peaks (-100.0f));
    EXPECT_FLOAT_EQ (state.out.peak, 0.81f * held);
}

TEST (MeterBallistics, ReductionBarRisesAtOnceAndReleasesSlowly)
{
    MeterState state;
    // 12 dB of ducking fills half the reduction bar and 48 dB fills it, so the bar reaches its top
    // at or before 48 dB.
    state.update (peaks (-100.0f, -100.0f, 12.0f));
    EXPECT_FLOAT_EQ (state.reduction, 0.5f);
    state.update (peaks (-100.0f, -100.0f, 0.0f));
    EXPECT_FLOAT_EQ (state.reduction, 0.45f);
    state.update (peaks (-100.0f, -100.0f, 48.0f));
    EXPECT_FLOAT_EQ (state.reduction, 1.0f);
}

TEST (MeterBallistics, ClipsLatchUntilCleared)
{
    MeterState state;
    // -0.1 and exactly 0 dBFS do not latch; only levels above full scale do.
    state.update (peaks (-0.1f, 0.0f));
    EXPECT_FALSE (state.outClip);
    EXPECT_FALSE (state.scClip); // exactly 0 dBFS is not a clip
    state.update (peaks (0.5f, 1.0f));
    state.update (peaks (-100.0f, -100.0f));
    EXPECT_TRUE (state.outClip);
    EXPECT_TRUE (state.scClip);
    state.clearClips();
    EXPECT_FALSE (state.outClip || state.scClip);
}

TEST (MeterPainting, PeakColourMovesTwoSeventhsToWhite)
{
    // Each channel moves two sevenths toward 255, rounded down, and alpha is kept: 0x00 becomes
    // 0x48 and 0xD4 becomes 0xE0.
    EXPECT_EQ (meters::lightened (juce::Colour (0xFF00D4FFu)).getARGB(), 0xFF48E0FFu);
    EXPECT_EQ (meters::lightened (juce::Colour (0x80FF9D00u)).getARGB(), 0x80FFB948u);
}

TEST (MeterPainting, ClipResetAreaIsTheMeterPanel)
{
    // The reset area spans x 887 up to but not including 937, and y from 116 up to but not
    // including 464.
    EXPECT_TRUE (meters::isClipResetArea ({ 900, 300 }));
    EXPECT_TRUE (meters::isClipResetArea ({ 887, 116 }));
    EXPECT_FALSE (meters::isClipResetArea ({ 950, 300 }));
    EXPECT_FALSE (meters::isClipResetArea ({ 937, 300 }));
    EXPECT_FALSE (meters::isClipResetArea ({ 900, 464 }));
    EXPECT_FALSE (meters::isClipResetArea ({ 886, 300 }));
}

struct PaintedMeters
{
    juce::Image image = kv3test::blankWindowImage();
    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }
};

// Updates a fresh state the given number of frames, then paints it onto a blank window image.
PaintedMeters paintAfter (const MeterInputs& in, int frames = 1)
{
    MeterState state;
    for (int i = 0; i < frames; ++i)
        state.update (in);
    PaintedMeters painted;
    juce::Graphics g (painted.image);
    meters::paint (g, state, in.bass);
    return painted;
}

TEST (MeterPainting, BassShowsCyanMetersReductionBarAndBothClipIndicators)
{
    const auto painted = paintAfter (peaks (1.0f, -30.0f, 12.0f));
    kv3test::keepPicture (painted.image, "meters-bass");
    // The points are in window units: x 897 is the OUT column, x 927 the SC column and y 124 the
    // clip tabs.
    EXPECT_TRUE (kv3test::isCyan (painted.at (897, 310))) << painted.at (897, 310).toString(); // OUT bar under the reduction bar
    EXPECT_TRUE (kv3test::isCyan (painted.at (927, 300))) << painted.at (927, 300).toString(); // SC bar at -30 dB
    EXPECT_EQ (painted.at (927, 250).getARGB(), 0xFF000000u);                                    // above the SC level
    EXPECT_GT (painted.at (897, 135).getRed(), 200);                                              // reduction bar, amber, from the top
    EXPECT_GT (painted.at (897, 124).getRed(), 200);                                              // OUT clip tab
    EXPECT_EQ (painted.at (927, 124).getARGB(), 0xFF000000u);                                    // the key did not clip

    const auto keyOver = paintAfter (peaks (-100.0f, 1.0f));
    EXPECT_GT (keyOver.at (927, 124).getRed(), 200);
    EXPECT_EQ (keyOver.at (897, 124).getARGB(), 0xFF000000u);
}

TEST (MeterPainting, KickShowsAnOrangeOutMeterOnly)
{
    const auto painted = paintAfter (peaks (1.0f, 1.0f, 12.0f, false));
    kv3test::keepPicture (painted.image, "meters-kick");
    EXPECT_TRUE (kv3test::isOrange (painted.at (897, 300))) << painted.at (897, 300).toString();
    EXPECT_EQ (painted.at (927, 300).getARGB(), 0xFF000000u); // no SC meter
    EXPECT_EQ (painted.at (927, 124).getARGB(), 0xFF000000u); // no SC clip
    EXPECT_GT (painted.at (897, 124).getRed(), 200);          // OUT clip
    EXPECT_TRUE (kv3test::isOrange (painted.at (897, 135)));  // no reduction bar over the meter
}

TEST (MeterPainting, SilenceDrawsNothing)
{
    const auto painted = paintAfter (peaks (-100.0f, -100.0f));
    // Samples both columns every 7 pixels down the panel; everything must stay black.
    for (int y = 110; y < 470; y += 7)
        for (int x : { 893, 897, 900, 923, 927, 930 })
            ASSERT_EQ (painted.at (x, y).getARGB(), 0xFF000000u) << x << "," << y;
}
} // namespace

namespace
{
/** A window image at a scale, black. */
juce::Image windowImageAt (float scale)
{
    // A black 982 × 520 window image at the scale, rounded to whole pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (982 * scale), juce::roundToInt (520 * scale), true);
    juce::Graphics (image).fillAll (juce::Colours::black);
    return image;
}

/** Paints meters in a window image at a scale the way the window does: under the peer's clip of whole
    pixels around an area, then under the meter panel's clip. */
void paintMetersWithin (juce::Image& image, float scale, const MeterState& state, bool bass, const juce::RectangleList<int>& area)
{
    // Each changed rectangle is widened to the whole pixels it touches at the scale, as the peer's
    // clip is; the meter panel clip in face units then narrows it again.
    juce::RectangleList<int> pixels;
    for (const auto r : area)
        pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer());
    juce::Graphics g (image);
    g.reduceClipRegion (pixels);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (meters::area());
    g.fillAll (juce::Colours::black);
    meters::paint (g, state, bass);
}

/** Whether two window images at a scale agree over the meter panel. */
bool sameMeters (const juce::Image& a, const juce::Image& b, float scale)
{
    // Compares the raw bytes of every pixel row across the panel's pixel bounds, so the match must
    // be exact in every channel.
    const auto pixels = (meters::area().toFloat() * scale).getSmallestIntegerContainer();
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    for (int y = pixels.getY(); y < pixels.getBottom(); ++y)
        if (std::memcmp (first.getPixelPointer (pixels.getX(), y), second.getPixelPointer (pixels.getX(), y),
                         (size_t) (pixels.getWidth() * first.pixelStride))
            != 0)
            return false;
    return true;
}

TEST (MeterPainting, RepaintedWhereTheStateChangedItMatchesAWholePaintingAtEverySize)
{
    for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        for (const bool bass : { true, false })
        {
            // A fixed seed makes every run see the same levels.
            juce::Random random (7);
            MeterState state, painted;
            auto image = windowImageAt (scale), whole = windowImageAt (scale);
            int repaints = 0;
            for (int frame = 0; frame < 240; ++frame)
            {
                // bursts of level, some over full scale, and stretches of silence with the peak lines held and falling
                const bool silent = (frame / 40) % 2 == 1;
                const auto level = [&] (float topDb) { return silent ? -100.0f : topDb - 40.0f * random.nextFloat(); };
                state.update (peaks (level (2.0f), level (1.0f), silent ? 0.0f : 24.0f * random.nextFloat(), bass));
                // Clearing the clips at frame 120 checks that the tabs are erased as well as
                // drawn.
                if (frame == 120)
                    state.clearClips();
                // When the new state draws like the one on screen, nothing is repainted.
                if (state.drawsLike (painted))
                    continue;
                const auto area = meters::changedArea (painted, state, bass);
                ASSERT_FALSE (area.isEmpty()) << frame;
                paintMetersWithin (image, scale, state, bass, area);
                // Remembering what was painted lets the next changedArea compare against the
                // screen, not against the previous update.
                painted = state;
                ++repaints;

                // The reference image is repainted over the whole panel each time and must match
                // the partial repaint over the panel.
                paintMetersWithin (whole, scale, state, bass, meters::area());
                ASSERT_TRUE (sameMeters (image, whole, scale)) << (bass ? "bass" : "kick") << " at " << scale << ", frame " << frame;
            }
            // More than 150 of the 240 frames must repaint, so the comparison is really exercised.
            EXPECT_GT (repaints, 150);
        }
}

TEST (MeterPainting, AFallingBarMarksItsOwnColumnsOnly)
{
    MeterState before;
    before.update (peaks (-6.0f, -12.0f, 6.0f));
    auto after = before;
    after.update (peaks (-20.0f, -12.0f, 6.0f)); // only OUT falls; SC holds its level, the reduction releases
    // SC and reduction are put back, so OUT is the only part that changed.
    after.sc = before.sc;
    after.reduction = before.reduction;
    const auto area = meters::changedArea (before, after, true);
    // The OUT column from 893 to 901 must be marked, the SC meter must not be, and the area stays
    // at most 12 units wide.
    EXPECT_TRUE (area.containsRectangle ({ 893, 300, 8, 100 }));
    EXPECT_FALSE (area.intersectsRectangle ({ 921, 120, 12, 340 })); // the SC meter
    EXPECT_LE (area.getBounds().getWidth(), 12);
    EXPECT_TRUE (meters::changedArea (before, before, true).isEmpty());
}
} // namespace

/*
 * Checks PremiumLookAndFeel's drawing by painting each routine into an image with paintInto or
 * snapshot and sampling pixels with near, countNear and brightest against a fixed palette. Helpers
 * locate points on a knob through onCircle, estimate stroke widths and dot areas by summing
 * anti-aliased coverage over black, and judge text by its brightest pixel. Widgets are given red
 * colours so that a count of zero red pixels shows those colour ids are not used. The last tests
 * check tooltip placement arithmetic and the fonts the look and feel returns.
 */
#include "look/Fonts.h"
#include "look/PremiumLookAndFeel.h"

#include "WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
using kv3look::brightest;
using kv3look::countNear;
using kv3look::near;
using kv3look::paintInto;

// Expected palette as ARGB literals; every comparison against these goes through a tolerance, so
// anti-aliased edges still match.
const juce::Colour accent { 0xFF00D4FF };
const juce::Colour lightAccent { 0xFF8FE9FF };
const juce::Colour knobTrack { 0xFF3D3D43 };
const juce::Colour pointerDot { 0xFFD7DADE };
const juce::Colour deepTeal { 0xFF0E4F5E };
const juce::Colour menuPanel { 0xFF191A1E };
const juce::Colour border { 0xFF3A3D43 };
const juce::Colour primaryText { 0xFFC9CCD1 };
const juce::Colour disabledText { 0xFF606468 };
const juce::Colour bubbleFill { 0xFF17181C };

// Radians measured clockwise from straight up, matching onCircle: 0 is the top and ±2.4 sit low on
// either side, leaving a gap at the bottom.
constexpr float startAngle = -2.4f;
constexpr float endAngle = 2.4f;

/** True when a pixel within one pixel of the point has the colour. */
bool colourAround (const juce::Image& image, juce::Point<float> point, juce::Colour expected, int tolerance = 3)
{
    // Flooring maps the point to its pixel, and the 3x3 box from x-1, y-1 covers that pixel and
    // its eight neighbours.
    const auto x = (int) std::floor (point.x);
    const auto y = (int) std::floor (point.y);
    return countNear (image, { x - 1, y - 1, 3, 3 }, expected, tolerance) > 0;
}

/** Text of a colour over black, rendered with partial coverage: its brightest pixel is the colour
    scaled by a coverage between the bounds. */
bool looksLikeText (juce::Colour brightestPixel, juce::Colour textColour, float minCoverage = 0.6f)
{
    // Coverage is read from the blue channel against the text colour's blue, which works because
    // the background is black. For example, with primaryText (blue 209) and a brightest blue of
    // 167, coverage is about 0.8, so red must lie within 6 of 201 × 0.8 ≈ 161. The 1.02 bound
    // allows rounding just above full coverage.
    const auto coverage = (float) brightestPixel.getBlue() / (float) textColour.getBlue();
    if (coverage < minCoverage || coverage > 1.02f)
        return false;
    return std::abs ((float) brightestPixel.getRed() - (float) textColour.getRed() * coverage) <= 6.0f
        && std::abs ((float) brightestPixel.getGreen() - (float) textColour.getGreen() * coverage) <= 6.0f;
}

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Angle 0 gives (cx, cy - r), directly above the centre, and +π/2 gives (cx + r, cy), so
    // angles grow clockwise on screen.
    return { centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius };
}

// Painted knob image together with the centre and arc radius that the sampling helpers and tests
// need.
struct KnobPainting
{
    juce::Image image;
    juce::Point<float> centre;
    float radius;
};

KnobPainting paintKnob (PremiumLookAndFeel& lnf, int size, float position)
{
    // Red fill and thumb colours let a test confirm that the look and feel draws with its own
    // palette instead of these ids.
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    auto image = paintInto (size, size, [&] (juce::Graphics& g)
                            { lnf.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider); });
    // Radius is the integer half size minus 2. Size 64 gives 30, 70 gives 33 and 72 gives 34,
    // which is why the thickness test brackets sizes 70 and 72.
    return { image, { (float) size * 0.5f, (float) size * 0.5f }, (float) (size / 2) - 2.0f };
}

/** Summed coverage of the value arc along the row through the knob's centre, left of it: the
    arc's stroke width. */
float valueArcWidthAtLeft (const KnobPainting& knob)
{
    // Sums blue over 11 pixels centred on the circle's leftmost point. Accent blue is 255, so a
    // fully covered pixel adds 1 and an edge pixel adds a fraction, and the total approximates the
    // stroke width. At position 0.5 the arc runs from -2.4 to 0, so it passes through this point
    // at -π/2.
    float coverage = 0.0f;
    const auto y = (int) knob.centre.y;
    const auto arcX = (int) (knob.centre.x - knob.radius);
    for (int x = arcX - 5; x <= arcX + 5; ++x)
        coverage += (float) knob.image.getPixelAt (x, y).getBlue() / 255.0f;
    return coverage;
}

/** Summed coverage of the pointer dot: its area. */
float dotArea (const KnobPainting& knob, float angle)
{
    // The dot is expected at 0.66 of the radius along the angle. Red over pointerDot's red gives
    // each pixel's coverage over black, and the sum over the 13x13 window approximates πr².
    const auto dot = onCircle (knob.centre, 0.66f * knob.radius, angle);
    float coverage = 0.0f;
    for (int y = (int) dot.y - 6; y <= (int) dot.y + 6; ++y)
        for (int x = (int) dot.x - 6; x <= (int) dot.x + 6; ++x)
            coverage += (float) knob.image.getPixelAt (x, y).getRed() / (float) pointerDot.getRed();
    return coverage;
}

// Each test gets a fresh look and feel instance.
class LookAndFeelDrawing : public testing::Test
{
protected:
    PremiumLookAndFeel lnf;
};

TEST_F (LookAndFeelDrawing, KnobShowsTrackValueArcAndPointerDot)
{
    // Position 0.5 lies halfway between -2.4 and 2.4, so the value angle is 0.
    const auto knob = paintKnob (lnf, 64, 0.5f); // pointing straight up

    // -1.2 falls inside the filled value arc from -2.4 to 0, and +1.2 falls past the value, where
    // only the track shows. A tolerance of 40 shows no accent tint at all there.
    EXPECT_TRUE (colourAround (knob.image, onCircle (knob.centre, knob.radius, -1.2f), accent));
    EXPECT_TRUE (colourAround (knob.image, onCircle (knob.centre, knob.radius, 1.2f), knobTrack));
    EXPECT_FALSE (colourAround (knob.image, onCircle (knob.centre, knob.radius, 1.2f), accent, 40));
    EXPECT_TRUE (colourAround (knob.image, onCircle (knob.centre, 0.66f * knob.radius, 0.0f), pointerDot));
    EXPECT_EQ (countNear (knob.image, knob.image.getBounds(), juce::Colours::red, 60), 0);
    // nothing below the gap between the arc's ends
    EXPECT_EQ (knob.image.getPixelAt (32, 62), juce::Colour (0xFF000000));
}

TEST_F (LookAndFeelDrawing, KnobAtMinimumHasNoValueArcAndItsDotFollowsTheStart)
{
    const auto knob = paintKnob (lnf, 64, 0.0f);
    // With no value span the accent is allowed only on a couple of pixels.
    EXPECT_LE (countNear (knob.image, knob.image.getBounds(), accent, 20), 2); // the round cap only
    EXPECT_TRUE (colourAround (knob.image, onCircle (knob.centre, 0.66f * knob.radius, startAngle), pointerDot));
}

TEST_F (LookAndFeelDrawing, KnobsOfRadius34AndMoreDrawThickerStrokesAndDots)
{
    struct Case
    {
        int size;
        float strokeWidth;
        float dotRadius;
    };
    // Size 70 (radius 33) expects the thin stroke and dot, while sizes 72 and 100 (radius 34 and
    // 48) expect the thick ones. For example, a dot radius of 3.4 gives an area of about 36.3 px².
    for (const auto& c : { Case { 70, 2.4f, 2.6f }, Case { 72, 3.0f, 3.4f }, Case { 100, 3.0f, 3.4f } })
    {
        const auto knob = paintKnob (lnf, c.size, 0.5f);
        EXPECT_NEAR (valueArcWidthAtLeft (knob), c.strokeWidth, 0.2f) << c.size;
        EXPECT_NEAR (dotArea (knob, 0.0f), juce::MathConstants<float>::pi * c.dotRadius * c.dotRadius, 2.0f)
            << c.size;
    }
}

TEST_F (LookAndFeelDrawing, MenuBackgroundIsPanelWithBorder)
{
    // Corners match the border while (1,1) is already panel, so the border is one pixel wide.
    const auto image = paintInto (100, 60, [&] (juce::Graphics& g) { lnf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_TRUE (near (image.getPixelAt (0, 0), border));
    EXPECT_TRUE (near (image.getPixelAt (99, 59), border));
    EXPECT_TRUE (near (image.getPixelAt (50, 30), menuPanel));
    EXPECT_TRUE (near (image.getPixelAt (1, 1), menuPanel));
}

// Flags in the order drawPopupMenuItem takes them after the separator flag.
struct MenuItemLook
{
    bool active, highlighted, ticked, subMenu;
};

juce::Image paintMenuItem (PremiumLookAndFeel& lnf, MenuItemLook look, const juce::String& text = "Group 1",
                           const juce::String& shortcut = {})
{
    // Red is passed as the text colour, and the tests expect palette colours instead.
    const juce::Colour red (juce::Colours::red);
    return paintInto (200, 24, [&] (juce::Graphics& g)
                      {
                          lnf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, look.active, look.highlighted,
                                                 look.ticked, look.subMenu, text, shortcut, nullptr, &red);
                      });
}

TEST_F (LookAndFeelDrawing, HighlightedMenuItemHasTealBoxLightTextTickAndArrow)
{
    const auto image = paintMenuItem (lnf, { true, true, true, true });

    // (150,3) lies inside the highlight box, but (2,12) stays black, so the box is inset from the
    // item's edges.
    EXPECT_TRUE (near (image.getPixelAt (150, 3), deepTeal));
    EXPECT_TRUE (near (image.getPixelAt (2, 12), juce::Colour (0xFF000000))); // outside the inset box
    EXPECT_TRUE (colourAround (image, { 11.5f, 12.0f }, accent));            // tick dot
    EXPECT_TRUE (near (image.getPixelAt (186, 12), lightAccent));            // sub-menu triangle
    // The text area from x 20 excludes the tick at about x 11.5 and the arrow at x 186.
    EXPECT_TRUE (looksLikeText (brightest (image, { 20, 4, 150, 16 }), lightAccent));
}

TEST_F (LookAndFeelDrawing, MenuItemTextColourFollowsItsState)
{
    const auto plain = paintMenuItem (lnf, { true, false, false, false });
    EXPECT_TRUE (near (plain.getPixelAt (150, 3), juce::Colour (0xFF000000)));
    EXPECT_TRUE (looksLikeText (brightest (plain, { 20, 4, 150, 16 }), primaryText));

    // disabled and ticked under the mouse: dot and grey text, no highlight
    const auto disabled = paintMenuItem (lnf, { false, true, true, true });
    EXPECT_TRUE (near (disabled.getPixelAt (150, 3), juce::Colour (0xFF000000)));
    EXPECT_TRUE (colourAround (disabled, { 11.5f, 12.0f }, accent));
    EXPECT_TRUE (looksLikeText (brightest (disabled, { 20, 4, 150, 16 }), disabledText));
    EXPECT_TRUE (near (disabled.getPixelAt (186, 12), disabledText));
}

TEST_F (LookAndFeelDrawing, MenuItemNeverShowsShortcutTextAndSeparatorIsAThinLine)
{
    const auto shortcutOnly = paintMenuItem (lnf, { true, false, false, false }, {}, "Ctrl+Q");
    // An exact zero-tolerance count of all 4800 pixels shows that the shortcut produces no ink.
    EXPECT_EQ (countNear (shortcutOnly, shortcutOnly.getBounds(), juce::Colour (0xFF000000), 0), 200 * 24);

    const auto separator = paintInto (200, 10, [&] (juce::Graphics& g)
                                      { lnf.drawPopupMenuItem (g, { 0, 0, 200, 10 }, true, true, false, false,
                                                               false, {}, {}, nullptr, nullptr); });
    // 184 border pixels on row 5 together with black at x 7 and x 192 mean the line spans x 8 to
    // 191, with 8 pixels left empty at each end.
    EXPECT_EQ (countNear (separator, { 0, 5, 200, 1 }, border), 184);
    EXPECT_TRUE (near (separator.getPixelAt (7, 5), juce::Colour (0xFF000000)));
    EXPECT_TRUE (near (separator.getPixelAt (192, 5), juce::Colour (0xFF000000)));
    // All 1000 pixels above row 5 stay black.
    EXPECT_EQ (countNear (separator, { 0, 0, 200, 5 }, juce::Colour (0xFF000000), 0), 1000);
}

TEST_F (LookAndFeelDrawing, LabelHasNoOutlineAndHalfAlphaWhenDisabled)
{
    // A parent lets the test disable the label through an ancestor instead of directly.
    juce::Component parent;
    juce::Label label ({}, "Threshold");
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 120, 24);
    label.setLookAndFeel (&lnf);
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xFF000000));

    auto image = kv3look::snapshot (label);
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::red, 80), 0);
    EXPECT_TRUE (looksLikeText (brightest (image, image.getBounds()), juce::Colours::white, 0.9f));

    parent.setEnabled (false); // disabled through an ancestor
    image = kv3look::snapshot (label);
    // White at half alpha over black gives about 0x80 grey.
    EXPECT_TRUE (looksLikeText (brightest (image, image.getBounds()), juce::Colour (0xFF808080), 0.6f));
    // Detaches the look and feel before the label is destroyed.
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, LabelBeingEditedShowsOnlyItsBackground)
{
    juce::Label label ({}, "120");
    label.setBounds (0, 0, 80, 20);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xFF102030));
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());

    const auto image = paintInto (80, 20, [&] (juce::Graphics& g) { lnf.drawLabel (g, label); });
    // Every one of the 1600 pixels is the background, so neither the text nor the red outline is
    // drawn while editing.
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colour (0xFF102030), 0), 80 * 20);
}

TEST_F (LookAndFeelDrawing, TextButtonShowsItsTextWithoutBackground)
{
    juce::TextButton button ("LEARN");
    button.setBounds (0, 0, 100, 30);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setLookAndFeel (&lnf);

    const auto image = kv3look::snapshot (button);
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::red, 80), 0);
    // Brightness above 0.7 shows the white text was drawn although no red background appears.
    EXPECT_GT (brightest (image, image.getBounds()).getBrightness(), 0.7f);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelDrawing, BubbleIsDarkWithGreyOutlineAndArrowToTheTip)
{
    // Minimal bubble with no content, present only because drawBubble takes a BubbleComponent.
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = h = 0; }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;
    const auto image = paintInto (100, 50, [&] (juce::Graphics& g)
                                  { lnf.drawBubble (g, bubble, { 50.0f, 45.0f }, { 10.0f, 10.0f, 80.0f, 25.0f }); });
    EXPECT_TRUE (near (image.getPixelAt (50, 20), bubbleFill));
    EXPECT_TRUE (near (image.getPixelAt (10, 20), juce::Colour (0xFF4A4A4A), 4));
    // (50,38) lies between the body's bottom and the tip, so only the arrow can fill it, while
    // (20,40) to the side stays black.
    EXPECT_TRUE (near (image.getPixelAt (50, 38), bubbleFill)); // inside the arrow
    EXPECT_TRUE (near (image.getPixelAt (20, 40), juce::Colour (0xFF000000)));
}

TEST_F (LookAndFeelDrawing, TooltipBoxHasBorderFillAndLightText)
{
    const auto image = paintInto (120, 26, [&] (juce::Graphics& g) { lnf.drawTooltip (g, "Input gain", 120, 26); });
    EXPECT_TRUE (near (image.getPixelAt (0, 0), juce::Colour (0xFF3A3A3A)));
    EXPECT_TRUE (near (image.getPixelAt (119, 25), juce::Colour (0xFF3A3A3A)));
    EXPECT_TRUE (near (image.getPixelAt (115, 13), bubbleFill));
    EXPECT_TRUE (near (image.getPixelAt (3, 13), bubbleFill)); // left margin
    const auto text = brightest (image, { 8, 5, 104, 16 });
    EXPECT_GT (text.getRed(), 0xC0);
    // Equal red and blue means the text is neutral grey, not tinted.
    EXPECT_EQ (text.getRed(), text.getBlue());
}

TEST_F (LookAndFeelDrawing, TooltipShowsAtMostFourLines)
{
    // The image holds six lines plus 10 pixels of padding, so any lines past four would be visible
    // if drawn.
    const auto lineHeight = (int) std::ceil (getRegularFont (12.0f).getHeight());
    const auto height = 6 * lineHeight + 10;
    const auto image = paintInto (60, height, [&] (juce::Graphics& g)
                                  { lnf.drawTooltip (g, "1\n2\n3\n4\n5\n6", 60, height); });

    // four centred lines leave a line's height empty above and below
    const juce::Rectangle<int> aboveText (1, 1, 58, lineHeight + 3);
    // Four centred lines in six line heights leave one line height empty at the top and at the
    // bottom, and both bands must be pure fill.
    const juce::Rectangle<int> belowText (1, height - lineHeight - 4, 58, lineHeight + 3);
    EXPECT_EQ (countNear (image, aboveText, bubbleFill, 0), aboveText.getWidth() * aboveText.getHeight());
    EXPECT_EQ (countNear (image, belowText, bubbleFill, 0), belowText.getWidth() * belowText.getHeight());
    EXPECT_GT (brightest (image, { 8, height / 2 - 10, 30, 20 }).getRed(), 0xC0);
}

TEST_F (LookAndFeelDrawing, TooltipOpensAwayFromThePointerWithinTheParent)
{
    const juce::Rectangle<int> parent (0, 0, 982, 520);
    const auto font = getRegularFont (12.0f);
    // Expected width is the rounded-up text width plus 16 pixels of padding.
    const auto expectedWidth = (int) std::ceil (font.getStringWidthFloat ("Input gain")) + 16;

    // With the pointer at x 700 of 982 the box goes to the pointer's left, ending 12 pixels before
    // it, and near the top it opens 6 pixels below.
    const auto rightTop = lnf.getTooltipBounds ("Input gain", { 700, 100 }, parent);
    EXPECT_NEAR (rightTop.getWidth(), expectedWidth, 1);
    EXPECT_EQ (rightTop.getHeight(), (int) std::ceil (font.getHeight()) + 10);
    EXPECT_EQ (rightTop.getRight(), 700 - 12);
    EXPECT_EQ (rightTop.getY(), 106);

    // With the pointer on the left and low, the box starts 24 pixels to its right and ends 6
    // pixels above it.
    const auto leftBottom = lnf.getTooltipBounds ("Input gain", { 100, 400 }, parent);
    EXPECT_EQ (leftBottom.getX(), 124);
    EXPECT_EQ (leftBottom.getBottom(), 400 - 6);

    const auto threeLines = lnf.getTooltipBounds ("a\nb\nc", { 100, 100 }, parent);
    EXPECT_GE (threeLines.getHeight(), 3 * (int) font.getHeight() + 8);

    // 2000 characters cannot fit, so the box is clamped to the parent's full width of 982 at x 0.
    const auto huge = lnf.getTooltipBounds (juce::String::repeatedString ("wide ", 400), { 10, 10 }, parent);
    EXPECT_EQ (huge.getX(), 0);
    EXPECT_EQ (huge.getWidth(), 982);
    EXPECT_TRUE (parent.contains (huge));
}

TEST_F (LookAndFeelDrawing, FontsAndPopupPlacementUseTheEmbeddedFaces)
{
    juce::Slider slider;
    // Comparing typeface pointers shows the popup and slider fonts share the embedded regular
    // face, sized 14 and 13.
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefacePtr(), getRegularFont (1.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_EQ (lnf.getSliderPopupFont (slider).getTypefacePtr(), getRegularFont (1.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (lnf.getSliderPopupFont (slider).getHeight(), 13.0f);
    EXPECT_EQ (lnf.getSliderPopupPlacement (slider), juce::BubbleComponent::above);
}
} // namespace

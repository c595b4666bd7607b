/*
 * Draws the plug-in window's controls in one dark palette. Knobs are a track arc with an accent
 * arc and a pointer dot, popup menus get a rounded highlight and a dot for ticked items, and
 * labels are plain fitted text; value bubbles and tooltips are drawn too. The constructor installs
 * the regular face as the default sans-serif typeface here and on the module's default
 * look-and-feel. getTooltipBounds sizes a tooltip from an unwrapped text layout plus padding, and
 * drawTooltip draws into that box with the same font and padding, cut to four lines.
 */
#include "look/PremiumLookAndFeel.h"

#include "look/Fonts.h"

namespace
{
namespace Palette
{
const juce::Colour knobTrack { 0xFF3D3D43 };
const juce::Colour accent { 0xFF00D4FF };
const juce::Colour lightAccent { 0xFF8FE9FF };
const juce::Colour pointerDot { 0xFFD7DADE };
const juce::Colour deepTeal { 0xFF0E4F5E };
const juce::Colour panel { 0xFF191A1E };
const juce::Colour border { 0xFF3A3D43 };
const juce::Colour primaryText { 0xFFC9CCD1 };
const juce::Colour disabledText { 0xFF606468 };
const juce::Colour bubbleFill { 0xFF17181C };
const juce::Colour bubbleOutline { 0xFF4A4A4A };
const juce::Colour tooltipBorder { 0xFF3A3A3A };
const juce::Colour tooltipText { 0xFFE4E4E4 };
} // namespace Palette

constexpr float menuFontHeight = 14.0f;
constexpr float sliderPopupFontHeight = 13.0f;
constexpr float tooltipFontHeight = 12.0f;
// The padding is split evenly: getTooltipBounds adds the whole amount and drawTooltip insets the
// text by half of it on each side.
constexpr int tooltipPaddingX = 16;
constexpr int tooltipPaddingY = 10;
constexpr int tooltipMaxLines = 4;

juce::Path centredArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    // Angles are in radians, clockwise from straight up, the same convention drawRotarySlider uses
    // for the pointer dot.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

juce::TextLayout layoutTooltip (const juce::String& text)
{
    juce::AttributedString attributed;
    attributed.append (text, getRegularFont (tooltipFontHeight));
    juce::TextLayout layout;
    // wide enough that lines break only where the text has its own line breaks
    layout.createLayout (attributed, 100000.0f, 10000000.0f);
    return layout;
}

// The framework's fitted text keeps every line of a text with line breaks, so the tooltip's line
// limit is applied to the text itself.
juce::String firstLines (const juce::String& text, int maxLines)
{
    // Text without line breaks has nothing to cut.
    if (! text.containsAnyOf ("\r\n"))
        return text;

    juce::StringArray lines;
    lines.addLines (text);
    lines.removeRange (maxLines, lines.size() - maxLines);
    return lines.joinIntoString ("\n");
}
} // namespace

PremiumLookAndFeel::PremiumLookAndFeel()
{
    // Any height works here, since only the typeface is taken from the font.
    const auto inter = getRegularFont (14.0f).getTypefacePtr();
    setDefaultSansSerifTypeface (inter);
    // fonts resolve their default typeface through the module's default look-and-feel
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (inter);
}

// Left empty so no framework fill appears behind the window's buttons.
void PremiumLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void PremiumLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                                     const juce::Rectangle<float>& body)
{
    juce::Path bubble;
    // The body is inset half a pixel so the 1-pixel outline lands on whole pixels; the allowed
    // area is the body grown to reach the tip, with 4-pixel corners and an 8-pixel arrow base.
    bubble.addBubble (body.reduced (0.5f), body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, 4.0f, 8.0f);

    g.setColour (Palette::bubbleFill);
    g.fillPath (bubble);
    g.setColour (Palette::bubbleOutline);
    g.strokePath (bubble, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void PremiumLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::panel);
    g.setColour (Palette::border);
    g.drawRect (0, 0, width, height, 1);
}

void PremiumLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String&, const juce::Drawable*,
                                            const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (Palette::border);
        // A 1-pixel rule across the middle of the row, 8 pixels in from each side.
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, area.getWidth() - 16, 1);
        return;
    }

    // Items are inset 4 pixels at the sides and 2 at top and bottom, which leaves gaps between
    // adjacent highlights.
    const juce::Rectangle<int> r (area.getX() + 4, area.getY() + 2, juce::jmax (0, area.getWidth() - 8),
                                  juce::jmax (0, area.getHeight() - 4));

    // Disabled items get no highlight even under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (Palette::deepTeal);
        g.fillRoundedRectangle (r.toFloat(), 5.0f);
    }

    if (isTicked)
    {
        g.setColour (Palette::accent);
        // The tick is a 5-pixel dot, vertically centred in the 16-pixel margin left of the text.
        g.fillEllipse ((float) r.getX() + 5.0f, (float) (r.getY() + r.getHeight() / 2) - 2.5f, 5.0f, 5.0f);
    }

    const auto textColour = ! isActive ? Palette::disabledText
                                       : (isHighlighted ? Palette::lightAccent : Palette::primaryText);
    g.setColour (textColour);
    g.setFont (getRegularFont (menuFontHeight));
    // 32 pixels are held back: 16 on the left for the tick dot and 16 on the right for the submenu
    // arrow.
    g.drawText (text, r.getX() + 16, r.getY(), juce::jmax (0, r.getWidth() - 32), r.getHeight(),
                juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        const auto right = (float) r.getRight();
        const auto centreY = (float) (r.getY() + r.getHeight() / 2);
        juce::Path triangle;
        // A right-pointing triangle 8 pixels high, 7 to 11 pixels in from the right edge, in the
        // text colour set above.
        triangle.addTriangle (right - 11.0f, centreY - 4.0f, right - 11.0f, centreY + 4.0f, right - 7.0f, centreY);
        g.fillPath (triangle);
    }
}

juce::Font PremiumLookAndFeel::getPopupMenuFont()
{
    return getRegularFont (menuFontHeight);
}

void PremiumLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    // Disabled labels draw their text at half opacity; the background above stays at full opacity.
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);

    const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // Allows as many lines as whole font heights fit, at least one: a 40-pixel area with a
    // 14-pixel font allows 2.
    g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

PremiumLookAndFeel::KnobStroke PremiumLookAndFeel::knobStrokeFor (float radius) noexcept
{
    // Below a 34-pixel radius the arc is 2.4 wide with a 2.6 dot; larger knobs get 3.0 and 3.4.
    if (radius < 34.0f)
        return { 2.4f, 2.6f };
    return { 3.0f, 3.4f };
}

void PremiumLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                           juce::Slider&)
{
    // Two pixels are kept back so the stroke stays inside the bounds: an 80 x 60 knob gives
    // min(40, 30) - 2 = 28, under 34, so it gets the thin stroke.
    const auto radius = (float) juce::jmin (width / 2, height / 2) - 2.0f;
    const juce::Point<float> centre ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto stroke = knobStrokeFor (radius);
    const juce::PathStrokeType arcStroke (stroke.strokeWidth, juce::PathStrokeType::curved,
                                          juce::PathStrokeType::rounded);

    g.setColour (Palette::knobTrack);
    g.strokePath (centredArc (centre, radius, rotaryStartAngle, rotaryEndAngle), arcStroke);
    g.setColour (Palette::accent);
    // The value arc runs from the start angle to the value's angle, over the full track drawn just
    // before.
    g.strokePath (centredArc (centre, radius, rotaryStartAngle, angle), arcStroke);

    const auto dotDistance = 0.66f * radius;
    // Sine for x and minus cosine for y follow the arc's angles, clockwise from straight up; the
    // dot sits at two thirds of the radius.
    const juce::Point<float> dot (centre.x + std::sin (angle) * dotDistance, centre.y - std::cos (angle) * dotDistance);
    g.setColour (Palette::pointerDot);
    g.fillEllipse (dot.x - stroke.dotRadius, dot.y - stroke.dotRadius, stroke.dotRadius * 2.0f, stroke.dotRadius * 2.0f);
}

juce::Font PremiumLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return getRegularFont (sliderPopupFontHeight);
}

int PremiumLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // The value bubble always opens above the knob.
    return juce::BubbleComponent::above;
}

juce::Rectangle<int> PremiumLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    // The size is the text's unwrapped extent plus padding, and the height is at least one font
    // line, so empty text still gets a box.
    const auto w = (int) std::ceil (layout.getWidth()) + tooltipPaddingX;
    const auto h = (int) std::ceil (juce::jmax (getRegularFont (tooltipFontHeight).getHeight(), layout.getHeight()))
                   + tooltipPaddingY;

    // Past the middle of the area the tooltip opens to the left of and above the cursor, otherwise
    // to the right and below; with the cursor at x 900 in a 1000-wide area and w 120, x = 900 -
    // 120 - 12 = 768. constrainedWithin then pulls the box back inside the area.
    const auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - h - 6 : screenPos.y + 6;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void PremiumLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::bubbleFill);
    g.fillRect (0, 0, width, height);
    g.setColour (Palette::tooltipBorder);
    g.drawRect (0, 0, width, height, 1);

    g.setColour (Palette::tooltipText);
    g.setFont (getRegularFont (tooltipFontHeight));
    // drawFittedText gets the same four-line limit for any wrapping, after firstLines has cut the
    // text's own lines.
    g.drawFittedText (firstLines (text, tooltipMaxLines),
                      { tooltipPaddingX / 2, tooltipPaddingY / 2, juce::jmax (0, width - tooltipPaddingX),
                        juce::jmax (0, height - tooltipPaddingY) },
                      juce::Justification::centredLeft, tooltipMaxLines);
}

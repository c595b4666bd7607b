/*
 * Draws an in-window dialog's text buttons as rounded, outlined rectangles whose fill follows the
 * button's state, with bold text sized from the button's height. It also gives popup menus and
 * combo boxes a dark face and a fixed regular font. drawButtonBackground takes its fill from the
 * static buttonFill, so the state rules live in one place. drawButtonText asks getTextButtonFont
 * for its font, so the drawn text matches the size the framework measures with.
 */
#include "look/KV3DialogLookAndFeel.h"

#include "look/Fonts.h"

namespace
{
const juce::Colour border { 0xFF3A3D43 };
const juce::Colour menuBackground { 0xFF191A1E };

constexpr float buttonCorner = 5.0f;
// Caps the button font: getTextButtonFont takes 0.42 of the button height up to this, so a
// 26-pixel button gets about 10.9 and any button taller than about 31 pixels gets 13.
constexpr float maxButtonFontHeight = 13.0f;
constexpr float buttonFontShare = 0.42f;
constexpr float menuFontHeight = 13.0f;
constexpr float comboFontHeight = 13.0f;
} // namespace

juce::Colour KV3DialogLookAndFeel::buttonFill (juce::Colour base, bool highlighted, bool down, bool enabled)
{
    // Pressed wins over hovered; a disabled button is then desaturated and darkened on top of
    // whichever fill was chosen.
    auto fill = down ? base.brighter (0.25f) : highlighted ? base.brighter (0.12f) : base;
    if (! enabled)
        fill = fill.withMultipliedSaturation (0.35f).withMultipliedBrightness (0.65f);
    return fill;
}

void KV3DialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool enabled = button.isEnabled();
    // Inset by half a pixel and one pixel smaller, so the 1-pixel outline falls on whole pixels
    // inside the component; jmax keeps a zero-size button from giving a negative rectangle.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (0, button.getWidth() - 1),
                                       (float) juce::jmax (0, button.getHeight() - 1));

    g.setColour (buttonFill (backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, enabled));
    g.fillRoundedRectangle (area, buttonCorner);
    // A disabled button keeps its outline, at half opacity.
    g.setColour (enabled ? border : border.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (area, buttonCorner, 1.0f);
}

juce::Font KV3DialogLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return getBoldFont (juce::jmin ((float) buttonHeight * buttonFontShare, maxButtonFontHeight));
}

void KV3DialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    const auto colour = button.findColour (colourId);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f));
    // The text sits 6 pixels in from the sides and 2 from top and bottom, on one line, squeezed
    // horizontally down to 75% before the framework shortens it.
    g.drawFittedText (button.getButtonText(), 6, 2, juce::jmax (0, button.getWidth() - 12), juce::jmax (0, button.getHeight() - 4),
                      juce::Justification::centred, 1, 0.75f);
}

void KV3DialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // the same menu face as the window's own menus
    g.fillAll (menuBackground);
    g.setColour (border);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font KV3DialogLookAndFeel::getPopupMenuFont()
{
    return getRegularFont (menuFontHeight);
}

juce::Font KV3DialogLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getRegularFont (comboFontHeight);
}

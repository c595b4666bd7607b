// The dialog frame's painter and the dialog look-and-feel, checked on pixels of painted images.
#include "DialogHarness.h"
#include "look/Fonts.h"

#include <gtest/gtest.h>

namespace
{
// Each of the four 8-bit channels, alpha included, must lie within the tolerance of the expected
// channel.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    return close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()) && close (actual.getAlpha(), expected.getAlpha());
}

juce::Image paintOver (juce::Colour background, int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    // The image starts cleared and is then filled, so every pixel the painter leaves alone shows
    // the background.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    painter (g);
    return image;
}

TEST (DialogFrame, DimsEverythingAndDrawsARoundedPanelWithABorder)
{
    const juce::Rectangle<int> panel (40, 30, 120, 80);
    const auto image = paintOver (juce::Colours::white, 200, 140, [panel] (juce::Graphics& g) { KV3DialogBase::drawDialogPanel (g, panel); });

    // white under black at alpha 0xCC: 255 x (1 - 0.8) = 51
    EXPECT_TRUE (near (image.getPixelAt (5, 5), juce::Colour (51, 51, 51)));
    // The panel's centre at (100, 70) must show its fill colour unblended.
    EXPECT_TRUE (near (image.getPixelAt (100, 70), juce::Colour (KV3DialogBase::panelColour)));
    // Row 30 is the panel's top edge; the wide tolerance of 24 allows the border to be blended
    // with its neighbours.
    EXPECT_TRUE (near (image.getPixelAt (100, 30), juce::Colour (KV3DialogBase::panelBorderColour), 24)) << "border on the top edge";
    // (41, 31) lies just inside the panel's corner, so once the corner is rounded it still shows
    // the dimmed background, within 30.
    EXPECT_TRUE (near (image.getPixelAt (41, 31), juce::Colour (51, 51, 51), 30)) << "the corner is rounded off";
}

TEST (DialogLookAndFeel, ButtonFillFollowsThePressHoverAndEnabledRules)
{
    const juce::Colour base (0xFF0E4F5E);
    struct Case
    {
        bool highlighted, down, enabled;
        juce::Colour expected;
    };
    const auto brighter = [base] (float factor)
    {
        // Moves each channel towards white: with factor 0.8, a red of 0x0E (14) becomes 255 - 241
        // x 0.8 = 62.2, stored as 62.
        const auto channel = [factor] (juce::uint8 v) { return (juce::uint8) (255 - (255 - v) * factor); };
        return juce::Colour (channel (base.getRed()), channel (base.getGreen()), channel (base.getBlue()));
    };
    // Each case gives hover, press and enabled together with the fill that buttonFill must return,
    // within 1 per channel.
    const Case cases[] = {
        { false, false, true, base },
        { true, false, true, brighter (1.0f / 1.12f) },
        { false, true, true, brighter (0.8f) },
        { true, true, true, brighter (0.8f) }, // pressed wins over hovered
        { false, false, false, base.withMultipliedSaturation (0.35f).withMultipliedBrightness (0.65f) },
    };
    for (const auto& c : cases)
    {
        const auto fill = KV3DialogLookAndFeel::buttonFill (base, c.highlighted, c.down, c.enabled);
        EXPECT_TRUE (near (fill, c.expected, 1)) << c.highlighted << c.down << c.enabled << " " << fill.toString();
    }
    // Checked apart from the table: the disabled fill keeps less than 40% of the base saturation.
    EXPECT_LT (KV3DialogLookAndFeel::buttonFill (base, false, false, false).getSaturation(), base.getSaturation() * 0.4f);
}

TEST (DialogLookAndFeel, ButtonsInADialogAreRoundedFilledAndBorderedWithFadedBordersWhenDisabled)
{
    KV3FeedbackDialog dialog; // its look-and-feel draws every button on it
    auto& send = kv3dialogs::find<juce::TextButton> (dialog, "send");
    // Without text, the centre pixel shows only the fill.
    send.setButtonText ({});
    send.setSize (84, 30);

    const auto draw = [&send]
    {
        return paintOver (juce::Colours::white, 84, 30, [&send] (juce::Graphics& g) { send.paintEntireComponent (g, false); });
    };
    send.setEnabled (true);
    const auto enabled = draw();
    // (42, 15) is the centre of the 84 by 30 button; row 0 at column 42 is its top border.
    EXPECT_TRUE (near (enabled.getPixelAt (42, 15), juce::Colour (0xFF0E4F5E)));
    EXPECT_TRUE (near (enabled.getPixelAt (42, 0), juce::Colour (0xFF3A3D43), 24)) << "1-pixel border";
    EXPECT_TRUE (near (enabled.getPixelAt (0, 0), juce::Colours::white, 40)) << "rounded corner";

    send.setEnabled (false);
    const auto disabled = draw();
    EXPECT_TRUE (near (disabled.getPixelAt (42, 15), KV3DialogLookAndFeel::buttonFill (juce::Colour (0xFF0E4F5E), false, false, false)));
    // A faded border blends with the white behind it, so its pixel comes out brighter than the
    // enabled border's.
    EXPECT_GT (disabled.getPixelAt (42, 0).getBrightness(), enabled.getPixelAt (42, 0).getBrightness()) << "half-transparent border over white";
}

TEST (DialogLookAndFeel, FontsAndComboAndMenuColours)
{
    KV3DialogLookAndFeel look;
    juce::TextButton button;
    // At height 26 the font is 0.42 of it, 10.92; at 40 that would be 16.8, so the expected 13
    // shows the size is capped.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 26).getHeight(), 26 * 0.42f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 13.0f);
    // Boldness passes either as the font's own flag or as sharing the bold font's typeface.
    EXPECT_TRUE (look.getTextButtonFont (button, 30).isBold() || look.getTextButtonFont (button, 30).getTypefacePtr() == getBoldFont (13.0f).getTypefacePtr());
    juce::ComboBox box;
    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), getRegularFont (13.0f).getTypefacePtr());

    KV3FeedbackDialog dialog; // the base sets the dialog's colours on its look-and-feel
    auto& dialogLook = dialog.getLookAndFeel();
    // Each colour ID of the combo box and popup menu, paired with the ARGB value the dialog's look
    // must return for it.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::ComboBox::backgroundColourId, 0xFF101216u },     { juce::ComboBox::outlineColourId, 0xFF3A3D43u },
        { juce::ComboBox::textColourId, 0xFFC9CCD1u },           { juce::ComboBox::arrowColourId, 0xFF8FE9FFu },
        { juce::PopupMenu::backgroundColourId, 0xFF191A1Eu },    { juce::PopupMenu::textColourId, 0xFFC9CCD1u },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF0E4F5Eu }, { juce::PopupMenu::highlightedTextColourId, 0xFF8FE9FFu },
    };
    // The dialog's look must be of the dialog look-and-feel class, not merely carry its colours.
    EXPECT_NE (dynamic_cast<KV3DialogLookAndFeel*> (&dialogLook), nullptr);
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (dialogLook.findColour (id), juce::Colour (argb)) << std::hex << id;
    EXPECT_TRUE (dialog.getWantsKeyboardFocus());
}

TEST (DialogLookAndFeel, MenuBackgroundIsTheWindowsMenuFace)
{
    KV3DialogLookAndFeel look;
    // On a 60 by 40 area, the centre must show the menu face, and both the left edge and the
    // bottom-right corner the border colour.
    const auto image = paintOver (juce::Colours::white, 60, 40, [&look] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 60, 40); });
    EXPECT_TRUE (near (image.getPixelAt (30, 20), juce::Colour (0xFF191A1E)));
    EXPECT_TRUE (near (image.getPixelAt (0, 20), juce::Colour (0xFF3A3D43)));
    EXPECT_TRUE (near (image.getPixelAt (59, 39), juce::Colour (0xFF3A3D43)));
}

TEST (DialogLookAndFeel, ButtonTextIsSqueezedBeforeItIsCut)
{
    KV3FeedbackDialog dialog;
    auto& button = kv3dialogs::find<juce::TextButton> (dialog, "homepage");
    // Returns the leftmost and rightmost columns with a pixel brighter than 0.3 on black, so only
    // the text's ink counts; with no ink it gives (width, -1).
    const auto inkWidth = [&button]
    {
        const auto image = paintOver (juce::Colours::black, button.getWidth(), button.getHeight(),
                                      [&button] (juce::Graphics& g) { button.getLookAndFeel().drawButtonText (g, button, false, false); });
        int left = image.getWidth(), right = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    left = std::min (left, x), right = std::max (right, x);
        return std::pair<int, int> { left, right };
    };
    button.setSize (124, 26);
    const auto wide = inkWidth();
    button.setSize (80, 26); // too narrow for "Visit Homepage": squeezed, then cut, inside the insets
    const auto squeezed = inkWidth();
    // Both ends of the ink stay at least 6 pixels inside the 80-pixel button, and the ink spans
    // less than it did at 124 pixels.
    EXPECT_GE (squeezed.first, 6);
    EXPECT_LT (squeezed.second, 80 - 6);
    EXPECT_LT (squeezed.second - squeezed.first, wide.second - wide.first);
}
} // namespace

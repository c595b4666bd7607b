#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The drawing style of the controls on an in-window dialog's panel: rounded text buttons with bold
    text, and combo boxes and menus in the window's dark palette at a slightly smaller size than the
    window's own menus. Everything not overridden here is drawn by the framework with the colours the
    dialog sets (see KV3DialogBase). */
class KV3DialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KV3DialogLookAndFeel() = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;

    /** The fill of a dialog button for its state: pressed and hovered brighten it, disabled fades it. */
    static juce::Colour buttonFill (juce::Colour base, bool highlighted, bool down, bool enabled);
};

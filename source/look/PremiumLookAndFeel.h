#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plug-in window's drawing style: rotary knobs, the knob value bubble, labels without outline,
    dark popup menus, tooltips and no painted button backgrounds (every button of the window paints
    itself). It holds no state; the colours are the product's palette. Install it on the editor, which
    must keep it alive longer than any component that uses it. */
class PremiumLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Also makes the embedded regular face the default for any text drawn with the framework's
        default font (a label's editor, a menu the framework builds), so no system font shows. */
    PremiumLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** Stroke width and pointer-dot radius of a knob: small knobs draw thinner. */
    struct KnobStroke
    {
        float strokeWidth;
        float dotRadius;
    };
    static KnobStroke knobStrokeFor (float radius) noexcept;
};

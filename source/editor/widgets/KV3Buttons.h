#pragma once

#include "OwnedPopupMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The on/off pill of the toggles and of the learn button's face: when on, a dark cyan fill and a
    cyan outline; the bold label light cyan when on, grey when off. Off draws no background. */
void drawPill (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float fontHeight,
               float cornerSize, bool on);

/** True when (px, py) lies inside the rectangle with corners rounded by the radius. */
bool hitsRoundedRectangle (juce::Rectangle<float> area, float cornerRadius, float px, float py) noexcept;

/** An on/off switch drawn as a capsule-shaped pill; a click flips it. */
class KV3Toggle : public juce::Button
{
public:
    explicit KV3Toggle (const juce::String& name = {});

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::String label;
    float fontHeight = 10.0f;
};

/** A text button with rounded corners that only reacts inside its rounded shape. */
class KV3RoundButton : public juce::TextButton
{
public:
    explicit KV3RoundButton (float cornerRadiusToUse = 0.0f);

    bool hitTest (int x, int y) override;

    float cornerRadius = 0.0f;
};

/** The role and group selector of the header. A click opens a menu of groups 1..4, each with "Bass"
    (ID 2 x group) and "Kick" (ID 2 x group - 1); the current choice comes from getSelectedId and a
    choice is reported through onSelect. The button paints nothing: the window draws its text. */
class KV3TrackButton : public juce::Button
{
public:
    KV3TrackButton();

    std::function<void (int)> onSelect;
    std::function<int()> getSelectedId;

    juce::PopupMenu createMenu() const;
    /** Delivers a menu result; a dismissed menu (0) or a vanished button does nothing. */
    static void handleMenuResult (juce::Component::SafePointer<KV3TrackButton> button, int result);

    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    OwnedPopupMenu menuWindow;
};

/** A round icon button of the header: a thin ring and an icon, brighter under the mouse and cyan
    while pressed. Takes no keyboard focus. */
class KV3HeaderIconButton : public juce::Button
{
public:
    explicit KV3HeaderIconButton (const juce::String& name = {});

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    virtual void drawIcon (juce::Graphics&, juce::Rectangle<float> iconArea) = 0;

    static juce::Colour ringColour (bool highlighted, bool down) noexcept;
    static juce::Colour iconColour (bool highlighted, bool down) noexcept;
};

/** The "?" button that opens the feedback dialog. */
class KV3HelpButton : public KV3HeaderIconButton
{
public:
    KV3HelpButton();

    void drawIcon (juce::Graphics&, juce::Rectangle<float> iconArea) override;
};

/** The window's size choice: shows the current size ("100 %") with a small arrow; a click opens a
    menu of the sizes offered (IDs are the percentages), the current one ticked. */
class KV3SizeButton : public juce::Button
{
public:
    KV3SizeButton();

    std::function<float()> getScale;
    std::function<void (int percent)> onChoose;

    juce::PopupMenu createMenu() const;
    static void handleMenuResult (juce::Component::SafePointer<KV3SizeButton> button, int result);

    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    OwnedPopupMenu menuWindow;
};

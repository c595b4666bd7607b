#pragma once

#include "look/KV3DialogLookAndFeel.h"

/** The base of the dialogs that open inside the plug-in window. A dialog covers the whole window: it
    dims everything behind it and draws a rounded panel on which its controls sit. The dialog's own
    look-and-feel styles those controls. The window that hosts a dialog owns it and deletes it when the
    dialog asks to be closed; a dialog never deletes itself. */
class KV3DialogBase : public juce::Component
{
public:
    KV3DialogBase();
    ~KV3DialogBase() override;

    /** Dims the whole dialog area and draws the panel; a dialog's paint starts with it. */
    static void drawDialogPanel (juce::Graphics&, juce::Rectangle<int> panel);

    static constexpr juce::uint32 backdropColour = 0xCC000000u;
    static constexpr juce::uint32 panelColour = 0xFF191A1Eu;
    static constexpr juce::uint32 panelBorderColour = 0xFF3A3D43u;

private:
    KV3DialogLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3DialogBase)
};

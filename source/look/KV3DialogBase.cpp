/*
 * Sets up the shared dialog look. The constructor gives the dialog's own look-and-feel its combo
 * box and popup menu colours and installs it. drawDialogPanel paints the dimmed backdrop and then
 * the bordered rounded panel.
 */
#include "look/KV3DialogBase.h"

namespace
{
constexpr float panelCorner = 12.0f;
} // namespace

KV3DialogBase::KV3DialogBase()
{
    // These colours for combo boxes and their popup menus are set on the dialog's own
    // look-and-feel, not on a global one.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::ComboBox::backgroundColourId, 0xFF101216u },
        { juce::ComboBox::outlineColourId, 0xFF3A3D43u },
        { juce::ComboBox::textColourId, 0xFFC9CCD1u },
        { juce::ComboBox::arrowColourId, 0xFF8FE9FFu },
        { juce::PopupMenu::backgroundColourId, 0xFF191A1Eu },
        { juce::PopupMenu::textColourId, 0xFFC9CCD1u },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF0E4F5Eu },
        { juce::PopupMenu::highlightedTextColourId, 0xFF8FE9FFu },
    };
    for (const auto& [id, argb] : colours)
        lookAndFeel.setColour (id, juce::Colour (argb));

    // The dialog takes keyboard focus so that key presses reach it.
    setWantsKeyboardFocus (true);
    setLookAndFeel (&lookAndFeel);
}

KV3DialogBase::~KV3DialogBase()
{
    setLookAndFeel (nullptr); // before the member it points at goes
}

void KV3DialogBase::drawDialogPanel (juce::Graphics& g, juce::Rectangle<int> panel)
{
    // The backdrop's alpha of 0xCC lets the window behind show through dimmed, and the opaque
    // panel is then drawn on top.
    g.fillAll (juce::Colour (backdropColour));
    const auto area = panel.toFloat();
    g.setColour (juce::Colour (panelColour));
    // The fill and the 1-pixel border use the same 12-pixel corner radius, so the outline follows
    // the fill's edge.
    g.fillRoundedRectangle (area, panelCorner);
    g.setColour (juce::Colour (panelBorderColour));
    g.drawRoundedRectangle (area, panelCorner, 1.0f);
}

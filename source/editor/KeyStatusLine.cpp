/*
 * Turns a key status into the display's one-line text and whether it warns of a missing key.
 * update stores both, and paint draws the stored line with a shadow.
 */
#include "editor/KeyStatusLine.h"

#include "editor/DisplayGeometry.h"
#include "look/Fonts.h"

namespace kv3
{
bool KeyStatusLine::isMissingKey (const KeyStatus& status) noexcept
{
    return status.ducking && ! status.fromSidechain && status.groupKicks <= 0;
}

juce::String KeyStatusLine::textFor (const KeyStatus& status)
{
    if (! status.ducking)
        return {};
    const auto group = juce::String (status.group);
    // The side chain comes before the group count, so a group with no kicks shows no warning while
    // the side chain is used.
    if (status.fromSidechain)
        return "Key: side chain";
    if (status.groupKicks <= 0)
        return "No kick in group " + group + ": put KV-3 on the kick track in group " + group + ", or feed the side chain";
    // One kick in group 2 gives "Key: 1 Kick instance in group 2".
    return "Key: " + juce::String (status.groupKicks) + (status.groupKicks == 1 ? " Kick instance" : " Kick instances")
           + " in group " + group;
}

void KeyStatusLine::update (const KeyStatus& status)
{
    line = textFor (status);
    missingKey = isMissingKey (status);
}

void KeyStatusLine::paint (juce::Graphics& g) const
{
    if (line.isEmpty())
        return;
    using namespace display;
    // between the level labels on either side of the display's free top strip
    const juce::Rectangle<int> area ((int) panelLeft + 50, textTop, (int) panelWidth - 100, textHeight);
    g.setFont (getRegularFont (12.0f));
    g.setColour (juce::Colour (0x4C000000u));
    // The shadow goes first, one unit down and right, so the text lands over it.
    g.drawText (line, area.translated (1, 1), juce::Justification::centred, true);
    // Amber for the missing-key warning, grey otherwise.
    g.setColour (juce::Colour (missingKey ? 0xFFFFD24Au : 0xFFA5A3A8u));
    g.drawText (line, area, juce::Justification::centred, true);
}
} // namespace kv3

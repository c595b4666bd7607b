#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kv3
{
/** The one line at the top of the display that tells a Bass instance's user which key the ducking
    follows, or why nothing ducks: no Kick instance in the group and no signal on the side chain. */
struct KeyStatus
{
    bool ducking = false;     // a Bass instance with ducking on; otherwise no line
    bool fromSidechain = false;
    int groupKicks = 0;       // Kick instances publishing to the group
    int group = 1;            // 1..4
};

class KeyStatusLine
{
public:
    /** The line for a status, empty when there is none to show. */
    static juce::String textFor (const KeyStatus& status);
    static bool isMissingKey (const KeyStatus& status) noexcept;

    void update (const KeyStatus& status);
    void paint (juce::Graphics& g) const;

    const juce::String& text() const noexcept { return line; }
    bool missing() const noexcept { return missingKey; }

    static constexpr int textTop = 95, textHeight = 14;

private:
    juce::String line;
    bool missingKey = false;
};
} // namespace kv3

#pragma once

#include "engine/LearnedValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kv3
{
/** The learned values as attributes of the saved state's root element. */
namespace savedState
{
    /** Adds the six learned attributes, in their fixed order. */
    void writeLearnedValues (juce::XmlElement& root, const LearnedValues& learned);

    /** Restores each learned value from its attribute, or its default when the attribute is absent
        or not a finite number. */
    void readLearnedValues (const juce::XmlElement& root, LearnedValues& learned);

    /** True when the data is the framework's state container and its text is valid UTF-8. The
        framework's string code trusts its input to be UTF-8 and reads past the end of a truncated
        sequence, so anything else is refused before it is parsed. */
    bool isReadableContainer (const void* data, int sizeInBytes);

    /** Keeps only the first of several attributes of one name, on the root and its children: the
        framework reads the first but writes the last, so a state holding both would not reload to
        itself. */
    void removeDuplicateAttributes (juce::XmlElement& root);

    /** Drops parameter entries whose value is not a finite number, so they load as defaults. */
    void removeNonFiniteParameterValues (juce::XmlElement& root);

    /** Writes each parameter's actual value into the state wherever the loaded state held none, or one
        the parameter could not take (out of range, off its grid): otherwise the next save would echo
        the raw text, and what a parameter loads would depend on the value it held before. */
    void settleParameterValues (juce::AudioProcessorValueTreeState& parameters);

    /** The window's size as a scale of its design size, saved by the editor. Absent from states
        saved before the window could be sized, and from instances whose window was never opened. */
    constexpr float minWindowScale = 0.75f, maxWindowScale = 2.0f;

    /** Adds "windowScale" when the instance has one (greater than 0). */
    void writeWindowScale (juce::XmlElement& root, float scale);

    /** The saved scale; 0 (none) when the attribute is absent, not a number or outside the window's
        range. A state without one keeps none when saved again, so it reloads to the same bytes. */
    float readWindowScale (const juce::XmlElement& root);

    /** The space-separated text of the 24 auto-gain bands (six significant digits each). */
    juce::String formatBands (const LearnedValues& learned);
} // namespace savedState
} // namespace kv3

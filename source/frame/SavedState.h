#pragma once

#include "engine/LearnedValues.h"

#include <juce_core/juce_core.h>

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

    /** Drops parameter entries whose value is not a finite number, so they load as defaults. */
    void removeNonFiniteParameterValues (juce::XmlElement& root);

    /** The space-separated text of the 24 auto-gain bands (six significant digits each). */
    juce::String formatBands (const LearnedValues& learned);
} // namespace savedState
} // namespace kv3

#pragma once

#include <juce_core/juce_core.h>

namespace kv3
{
/** Whether a JSON text nests arrays and objects deeper than maxDepth. Counted in one pass without
    recursion, so that a reply can be measured before the framework's recursive parser sees it: a
    deeply nested reply would otherwise decide how deep that parser recurses on a plug-in thread. */
bool jsonNestsDeeperThan (const juce::String& json, int maxDepth);
} // namespace kv3

/*
 * Counts the brackets and braces that open outside string literals in one pass, and returns true
 * as soon as the count exceeds maxDepth. Characters inside strings, escaped quotes included, never
 * change the count.
 */
#include "net/JsonNesting.h"

namespace kv3
{
bool jsonNestsDeeperThan (const juce::String& json, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            depth = juce::jmax (0, depth - 1);
    }
    return false;
}
} // namespace kv3

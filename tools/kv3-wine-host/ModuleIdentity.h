#pragma once

#include <juce_core/juce_core.h>

namespace kv3wine
{
/** The module's identity as a host reads it from the VST3 factory before it creates anything:
    one line for the factory and one per class (class ID, category, name, vendor, version and
    sub-categories). Empty when the module cannot be opened. */
juce::StringArray moduleIdentity (const juce::File& bundle);

/** The loadable module inside a VST3 bundle, for this platform. */
juce::File moduleInBundle (const juce::File& bundle);
} // namespace kv3wine

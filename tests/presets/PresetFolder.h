#pragma once

// A fresh, empty preset folder for one test, removed afterwards.

#include <juce_core/juce_core.h>

namespace kv3test
{
struct TemporaryPresetFolder
{
    TemporaryPresetFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kv3-presets-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
                     .getChildFile ("Presets");
        folder.createDirectory();
    }
    ~TemporaryPresetFolder() { folder.getParentDirectory().deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name + ".kv3preset"); }
    /** Every file under the folder's parent: what a name must never reach. */
    int filesOutside() const
    {
        int n = 0;
        for (const auto& f : folder.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true))
            if (! f.isAChildOf (folder) && f != folder)
                ++n;
        return n;
    }

    juce::File folder;
};
} // namespace kv3test

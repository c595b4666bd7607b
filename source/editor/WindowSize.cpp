/*
 * Converts between window scales, pixel sizes and percent labels, and keeps the user's default
 * scale in an XML properties file. Every function here passes the scale through sanitised first,
 * so any value outside 0.75..2, or not finite, is treated as 1.
 */
#include "editor/WindowSize.h"

#include <cmath>

namespace kv3::windowSize
{
namespace
{
    constexpr const char* scaleKey = "windowScale";

    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "KV-3";
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1; // saved explicitly, never from a timer of the framework
        // Key names are case-sensitive.
        options.ignoreCaseOfKeyNames = false;
        return options;
    }
} // namespace

float sanitised (float scale) noexcept
{
    // NaN and infinities fail isfinite. Example: 2.5 gives 1, and 0.75 stays 0.75.
    return std::isfinite (scale) && scale >= minScale && scale <= maxScale ? scale : 1.0f;
}

juce::Rectangle<int> boundsAt (float scale) noexcept
{
    const float s = sanitised (scale);
    const auto rounded = [] (float v) { return (int) std::floor (v + 0.5f); }; // halves up: 75 % is 737 x 390
    // 982 x 0.75 = 736.5 rounds to 737, and 520 x 0.75 = 390 exactly.
    return { rounded ((float) designWidth * s), rounded ((float) designHeight * s) };
}

juce::String percentText (float scale)
{
    // Example: 1.25 gives "125 %".
    return juce::String (juce::roundToInt (sanitised (scale) * 100.0f)) + " %";
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("FERX AUDIO")
        .getChildFile ("KV-3")
        .getChildFile ("KV-3.settings");
}

float loadDefaultScale()
{
    const auto file = settingsFile();
    // A missing file reads as 1 and is not created.
    if (! file.existsAsFile())
        return 1.0f;
    juce::PropertiesFile settings (file, settingsOptions());
    // The stored value is sanitised again, so an edited file cannot set a size out of range.
    return sanitised ((float) settings.getDoubleValue (scaleKey, 1.0));
}

void saveDefaultScale (float scale)
{
    const auto file = settingsFile();
    // The folder chain is created before writing; if that fails, the save below changes nothing.
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue (scaleKey, (double) sanitised (scale));
    settings.saveIfNeeded(); // a folder that cannot be written leaves the default as it was
}
} // namespace kv3::windowSize

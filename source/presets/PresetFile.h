#pragma once

#include "presets/SoundSettings.h"

namespace kv3::presets
{
/** A user preset on disk: a small XML document a person can read and edit,

        <KV3Preset format="1" name="Warm Sub">
          <Parameter id="gravity" value="-8"/>
          ...
        </KV3Preset>

    `format` counts incompatible changes of this layout; a file of a later format is refused rather
    than half understood. */
namespace presetFile
{
    inline constexpr int currentFormat = 1;
    /** Presets are a few hundred bytes; anything much larger is not one of ours. */
    inline constexpr juce::int64 maximumBytes = 64 * 1024;
    inline constexpr const char* extension = ".kv3preset";

    juce::String write (const juce::String& name, const Values& values);

    struct Parsed
    {
        bool ok = false;
        juce::String message; // one line, for the window, when not ok
        Values values;        // every sound parameter: the file's values, defaults for the ones it lacks
    };

    /** Reads a preset's text. Only sound parameters are taken (a file naming `role`, `group` or an
        unknown parameter has those entries ignored); values are clamped to their ranges. A value that
        is not a plain finite number makes the whole file refused. */
    Parsed parse (const juce::String& text, juce::AudioProcessorValueTreeState& tree);

    /** Reads raw bytes as a preset: refused unless strict UTF-8 within the size limit. */
    Parsed parseBytes (const juce::MemoryBlock& bytes, juce::AudioProcessorValueTreeState& tree);
} // namespace presetFile
} // namespace kv3::presets

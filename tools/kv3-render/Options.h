#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kv3render
{
struct ParameterSetting
{
    juce::String id, value;
};

/** Everything the command line asks for. A file member left at File() was not given. */
struct Options
{
    juce::File plugin;
    juce::File bass, kick, sidechain;
    juce::File out, mix, kickOut;
    juce::File outDir, plot;
    juce::File state, saveState, kickState, saveKickState;
    std::vector<ParameterSetting> settings;
    std::optional<double> sampleRate;
    int blockSize = 512;
    int bitDepth = 32;
    bool learn = false, noLearn = false, json = false, bench = false, help = false;

    bool usesDemoMaterial() const { return bass == juce::File(); }
    bool hasKickTrack() const { return kick != juce::File(); }
    /** The demo learns first unless --no-learn; stems only with --learn. */
    bool runsLearnPass() const { return learn || (usesDemoMaterial() && ! noLearn); }
    /** The report picture: --plot, or report.png in the demo folder. */
    juce::File plotFile() const;
};

/** Parses the arguments after the program name. Throws Failure on anything it cannot use. */
Options parseOptions (const juce::StringArray& args, const juce::File& defaultPlugin);

juce::String usageText();

/** A file as the user sees it: relative to the working directory when it lies inside it. */
juce::String displayPath (const juce::File& file);

/** Strict decimal parse: the whole text must be one finite number. */
std::optional<double> parseNumber (const juce::String& text);
} // namespace kv3render

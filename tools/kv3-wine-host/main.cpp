// Loads the KV-3 VST3 bundle as a host does, prints its identity and parameter list, runs a linked
// Kick and Bass pair and checks the result; writes all of it as a reference or compares it with a
// reference that the same program wrote from another build (the Linux one, for the Windows build
// running under Wine).

#include "ModuleIdentity.h"
#include "PairRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace kv3wine;

// Two seconds of audio (96000 samples at 48 kHz) in 200 blocks of 480 samples, or 10 ms each; the
// reference file holds three signals of this length, so a build run with other values fails the
// audio comparison on length alone.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480, length = 96000;
constexpr int expectedParameters = 23; // twenty-one of the plug-in's own, the host's bypass and the program list
// The largest per-sample absolute difference allowed against the reference; the Kick's
// pass-through self-check uses a much tighter 1e-6.
constexpr float audioTolerance = 1.0e-3f;

struct Options
{
    juce::File bundle, reference;
    bool write = false;
};

// Accepts exactly a bundle path, one mode flag and a reference prefix, resolving relative paths
// against the working directory; anything else makes main print usage and exit with 2.
bool parse (const juce::StringArray& args, Options& options)
{
    if (args.size() != 3 || (args[1] != "--write" && args[1] != "--compare"))
        return false;
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    options.write = args[1] == "--write";
    options.reference = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
    return true;
}

// Returns the condition it prints, so callers can fold results together with &=.
bool check (bool condition, const juce::String& what)
{
    std::cout << (condition ? "ok     " : "FAILED ") << what << "\n";
    return condition;
}

// Mean square taken in double and reported as power decibels; a constant 0.5 signal gives 0.25,
// about -6.02 dB, and the 1e-30 floor keeps silence finite at -300 dB.
double rmsDb (const Signal& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;
    return 10.0 * std::log10 (sum / (double) x.size() + 1.0e-30);
}

// A length mismatch returns infinity, so any tolerance test fails.
float largestDifference (const Signal& a, const Signal& b)
{
    if (a.size() != b.size())
        return INFINITY;
    float largest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

// Tries the bundle path first and falls back to the module inside it; the returned pointer is
// owned by `found` and is null unless exactly one type was found.
const juce::PluginDescription* findPlugin (juce::VST3PluginFormat& format, const juce::File& bundle,
                                           juce::OwnedArray<juce::PluginDescription>& found)
{
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty()) // the framework's Windows hosting takes the module file inside the bundle
        format.findAllTypesForFile (found, moduleInBundle (bundle).getFullPathName());
    return found.size() == 1 ? found[0] : nullptr;
}

// The order Kick, linked Bass, lone Bass is the layout of the .f32 file, so writing and comparing
// must both go through here.
Signal concatenated (const PairOutput& out)
{
    Signal all (out.kick);
    all.insert (all.end(), out.linkedBass.begin(), out.linkedBass.end());
    all.insert (all.end(), out.loneBass.begin(), out.loneBass.end());
    return all;
}

// Ducking is positive when the linked Bass is quieter, e.g. lone -20 dB and linked -21 dB gives
// 1.0, which passes the 0.5 threshold.
bool selfChecks (const juce::StringArray& identity, const juce::StringArray& parameters, const PairOutput& out)
{
    bool passed = check (identity.size() == 3 && identity.joinIntoString ("\n").contains ("Audio Module Class"),
                         "the factory lists the effect and its controller");
    passed &= check (parameters.size() == expectedParameters, juce::String (parameters.size()) + " parameters");
    // An empty Kick means the pair run failed to load or prepare, so the audio checks are skipped.
    if (out.kick.empty())
        return check (false, "three instances load and process");
    const auto kickIn = kickSignal (sampleRate, length);
    passed &= check (largestDifference (out.kick, kickIn) < 1.0e-6f, "the Kick passes its audio through unchanged");
    const auto ducking = rmsDb (out.loneBass) - rmsDb (out.linkedBass);
    passed &= check (ducking > 0.5, "the linked Bass ducks under the Kick by " + juce::String (ducking, 2)
                                        + " dB RMS against a Bass in an empty group");
    return passed;
}

bool writeReference (const juce::File& prefix, const juce::StringArray& lines, const Signal& audio)
{
    // Both files are removed first so a failed write cannot leave an old file behind; samples are
    // stored as raw native-endian floats.
    const auto text = prefix.withFileExtension ("txt"), samples = prefix.withFileExtension ("f32");
    text.deleteFile();
    samples.deleteFile();
    return text.replaceWithText (lines.joinIntoString ("\n") + "\n")
        && samples.replaceWithData (audio.data(), audio.size() * sizeof (float));
}

bool compareWithReference (const juce::File& prefix, const juce::StringArray& lines, const Signal& audio)
{
    juce::StringArray expected;
    // trimEnd drops the trailing newline writeReference adds, so no empty last line appears;
    // indexes past either array read as empty strings, so extra lines on either side are reported.
    expected.addLines (prefix.withFileExtension ("txt").loadFileAsString().trimEnd());
    bool passed = true;
    for (int i = 0; i < juce::jmax (expected.size(), lines.size()); ++i)
        if (expected[i] != lines[i])
            passed = check (false, "line " + juce::String (i + 1) + ": \"" + lines[i] + "\", reference \"" + expected[i] + "\"");
    check (passed, "identity and parameter list match the reference (" + juce::String (lines.size()) + " lines)");

    juce::MemoryBlock data;
    prefix.withFileExtension ("f32").loadFileAsData (data);
    // A byte count that is not a multiple of four is truncated to whole samples.
    Signal reference (data.getSize() / sizeof (float));
    data.copyTo (reference.data(), 0, reference.size() * sizeof (float));
    const auto difference = largestDifference (audio, reference);
    // The audio check is evaluated before `passed`, so its line is always printed.
    return check (difference <= audioTolerance, "audio of Kick, linked Bass and lone Bass matches the reference: largest difference "
                                                    + juce::String (difference, 9))
        && passed;
}

int run (const Options& options)
{
    const auto identity = moduleIdentity (options.bundle);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto* description = findPlugin (format, options.bundle, found);
    if (description == nullptr)
        return check (false, "the host finds one plug-in in " + options.bundle.getFullPathName()) ? 0 : 1;

    juce::StringArray parameters;
    {
        // The probe lives in its own scope, so it is destroyed before the three instances of the
        // pair run are created; if it fails to load, the parameter list stays empty and the count
        // check fails.
        Instance probe (format, *description);
        if (probe.loaded())
            parameters = parameterLines (probe.processor());
    }
    const PluginSource source { format, *description };
    const auto out = runLinkedPair (source, source, sampleRate, blockSize, length);

    juce::StringArray lines (identity);
    lines.add ("plug-in | " + description->name + " | " + description->manufacturerName + " | " + description->category
               + " | " + description->version);
    lines.addArray (parameters);
    std::cout << lines.joinIntoString ("\n") << "\n";

    // Self-checks run in both modes, so a reference is still written when they fail, but the exit
    // code reports the failure.
    bool passed = selfChecks (identity, parameters, out);
    if (options.write)
        passed &= check (writeReference (options.reference, lines, concatenated (out)), "reference written");
    else
        passed &= compareWithReference (options.reference, lines, concatenated (out));
    std::cout << (passed ? "PASSED" : "FAILED") << "\n";
    return passed ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    Options options;
    if (! parse (args, options))
    {
        std::cerr << "usage: kv3-wine-host <KV-3.vst3 bundle> (--write | --compare) <reference path without extension>\n";
        return 2;
    }
    // The framework is initialised only after the arguments parse and stays alive for the whole
    // run.
    juce::ScopedJuceInitialiser_GUI framework;
    return run (options);
}

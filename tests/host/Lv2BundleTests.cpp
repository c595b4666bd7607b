// The LV2 bundle as LV2's own tools see it: lv2_validate checks its Turtle files against the LV2
// standard's vocabularies, lilv's lv2info reads the plug-in the way lilv-based hosts (Ardour, Carla) do.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// Runs the LV2 command-line tools on the built bundle and checks what they report. Each test first
// looks for its tool on the shell's path and skips when it is absent, then starts it as a child
// process and reads all of its output before asking for the exit code. The validator's output is
// split into findings, each an error or warning line followed by its indented statement lines, and
// each finding must match one of a fixed set of patterns. lv2info's output is either collapsed to
// single spaces and searched for expected text, or cut into sections keyed by port symbol.
const juce::String pluginUri { "https://ferxaudio.com/plugins/kv3" };

// The bundle is the directory that holds the LV2 module file whose path the build passes in as
// KV3_LV2_MODULE_FILE.
juce::File lv2Bundle() { return juce::File (KV3_LV2_MODULE_FILE).getParentDirectory(); }

bool toolPresent (const juce::String& name)
{
    juce::ChildProcess which;
    // command -v prints the tool's path when the shell finds it and nothing otherwise, so any
    // output means present; a child process that fails to start also counts as absent.
    return which.start (juce::StringArray { "sh", "-c", "command -v " + name }) && which.readAllProcessOutput().isNotEmpty();
}

struct ToolRun
{
    juce::String output;
    // Starts at 1 so that a process that could not be started reads as a failure, since only a
    // successful start overwrites it.
    juce::uint32 exitCode = 1;
};

ToolRun run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ToolRun result;
    if (process.start (command))
    {
        // The output is read to its end before the exit code is asked for, so the code belongs to
        // a finished process.
        result.output = process.readAllProcessOutput();
        result.exitCode = process.getExitCode();
    }
    return result;
}

/** One finding of sord_validate: its message and the statement (subject, predicate, object) it is about. */
struct Finding
{
    juce::String message;
    juce::StringArray statement;
};

std::vector<Finding> findings (const juce::String& output)
{
    std::vector<Finding> result;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        // A line starting with "error: " or "warning: " opens a new finding; later indented
        // non-blank lines join its statement, while other lines, and indented lines before any
        // finding, are dropped.
        if (line.startsWith ("error: ") || line.startsWith ("warning: "))
            result.push_back ({ line, {} });
        else if (! result.empty() && line.startsWith (" ") && line.trim().isNotEmpty())
            result.back().statement.add (line.trim());
    }
    return result;
}

/** What the framework's Turtle generator writes and the LV2 standard's strict ranges reject: the
    maintainer and release on the plug-in, two UI extension URIs, port properties (toggled,
    enumeration) on parameters, and the preset's program key. Hosts read all of them. */
bool isKnownFrameworkFinding (const Finding& f)
{
    // Element 1 of the statement is the predicate; juce's StringArray gives an empty string for an
    // index out of range, so a finding with a short statement matches none of the predicate
    // patterns.
    const auto predicate = f.statement[1];
    // Each clause pairs a message fragment with a predicate suffix, so the same message about any
    // other predicate still fails; the last clause instead searches the whole joined statement for
    // the preset's program key.
    return (f.message.contains ("not in domain <http://usefulinc.com/ns/doap#Project>")
            && (predicate.endsWith ("doap#maintainer") || predicate.endsWith ("doap#release")))
        || (f.message.contains ("not in range <http://lv2plug.in/ns/lv2core#ExtensionData>") && predicate.endsWith ("lv2core#extensionData"))
        || (f.message.contains ("not in range <http://lv2plug.in/ns/lv2core#Feature>") && predicate.endsWith ("lv2core#optionalFeature"))
        || (f.message.contains ("not in domain <http://lv2plug.in/ns/lv2core#Port>") && predicate.endsWith ("lv2core#portProperty"))
        || ((f.message.contains ("Use of undefined property") || f.message.contains ("has no label"))
            && f.statement.joinIntoString (" ").contains (pluginUri + ":Program"));
}

TEST (Lv2Bundle, Lv2ValidateFindsNothingBeyondTheFrameworksKnownFindings)
{
    // lv2_validate is a wrapper around sord_validate (Debian sordi) that succeeds even without it
    if (! toolPresent ("lv2_validate") || ! toolPresent ("sord_validate"))
        GTEST_SKIP() << "lv2_validate (Debian lv2-dev) or sord_validate (sordi) is not installed";
    const auto result = run ({ "lv2_validate", lv2Bundle().getChildFile ("manifest.ttl").getFullPathName(),
                               lv2Bundle().getChildFile ("dsp.ttl").getFullPathName(),
                               lv2Bundle().getChildFile ("ui.ttl").getFullPathName() });
    // The exit code is not checked; the word "restrictions" in the output is what shows that
    // validation actually ran.
    ASSERT_TRUE (result.output.contains ("restrictions")) << "the validator did not run:\n" << result.output;
    for (const auto& finding : findings (result.output))
        EXPECT_TRUE (isKnownFrameworkFinding (finding)) << finding.message << "\n  " << finding.statement.joinIntoString ("\n  ");
}

// Splits on spaces, tabs and newlines and rejoins with single spaces, so an expected text such as
// "Name: Audio In 1" matches however lv2info indents or aligns it.
juce::String collapsed (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " \t\n", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

TEST (Lv2Bundle, LilvReadsIdentityPortsStateAndLatency)
{
    if (! toolPresent ("lv2info"))
        GTEST_SKIP() << "lv2info (Debian lilv-utils) is not installed";
    // LV2_PATH names the folder that holds this build's bundle, so lilv looks there for the URI.
    const auto result = run ({ "env", "LV2_PATH=" + lv2Bundle().getParentDirectory().getFullPathName(), "lv2info", pluginUri });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    const auto info = collapsed (result.output);
    for (const auto* expected : { "Name: KV-3", "Author: FERX AUDIO", "Has latency: yes",
                                  "Extension Data: http://lv2plug.in/ns/ext/state#interface",
                                  "Name: Audio In 1", "Name: Audio In 2", "Name: Sidechain L", "Name: Sidechain R",
                                  "Name: Audio Out 1", "Name: Audio Out 2", "Symbol: enabled" })
        EXPECT_TRUE (info.contains (expected)) << "missing \"" << expected << "\" in\n" << result.output;
    EXPECT_FALSE (info.contains ("Name: Audio Out 3")) << result.output;
}

/** lv2info's description of each port, by the port's symbol. */
std::map<juce::String, juce::String> portSections (const juce::String& output)
{
    std::map<juce::String, juce::String> sections;
    // Everything before the first "\tPort 0:" line is cut off, so the plug-in-wide fields never
    // fall into a port's section.
    auto ports = juce::StringArray::fromTokens (output.fromFirstOccurrenceOf ("\tPort 0:", true, false), "\n", "");
    juce::String current;
    for (const auto& line : ports)
    {
        // A "Port N:" header clears the current symbol, so that header and any line before the
        // "Symbol:" line are not recorded; from the "Symbol:" line on, each trimmed line joins
        // that symbol's section until the next header.
        if (line.trim().startsWith ("Port ") && line.trim().endsWith (":"))
            current = {};
        else if (line.trim().startsWith ("Symbol:"))
            current = line.fromFirstOccurrenceOf ("Symbol:", false, false).trim();
        if (current.isNotEmpty())
            sections[current] << line.trim() << "\n";
    }
    return sections;
}

TEST (Lv2Bundle, LilvShowsTheSideChainPortsWithTheirPropertyAndGroup)
{
    if (! toolPresent ("lv2info"))
        GTEST_SKIP() << "lv2info (Debian lilv-utils) is not installed";
    const auto result = run ({ "env", "LV2_PATH=" + lv2Bundle().getParentDirectory().getFullPathName(), "lv2info", pluginUri });
    ASSERT_EQ (result.exitCode, 0u) << result.output;
    const auto ports = portSections (result.output);
    const juce::String sideChainProperty ("http://lv2plug.in/ns/lv2core#isSideChain");

    for (const auto* symbol : { "audio_in_3", "audio_in_4" })
    {
        // ASSERT rather than EXPECT, because at() below would throw for a symbol with no section.
        ASSERT_EQ (ports.count (symbol), 1u) << symbol << " in\n" << result.output;
        const auto port = collapsed (ports.at (symbol));
        EXPECT_TRUE (port.contains (sideChainProperty)) << port;
        EXPECT_TRUE (port.contains ("Group: " + pluginUri + ":input_group_2")) << port;
    }
    // Every other port, audio or control, must lack the side-chain property.
    for (const auto& [symbol, port] : ports)
        if (symbol != "audio_in_3" && symbol != "audio_in_4")
        {
            EXPECT_FALSE (port.contains (sideChainProperty)) << port;
        }
}
} // namespace

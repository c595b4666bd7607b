/*
 * Runs the render program on a table of bad command lines and checks that each one fails cleanly.
 * SetUp writes the prepared input files into the test folder and records a listing of them.
 * argumentsFor turns each case's placeholders into paths in that folder. The test then checks four
 * things: a non-zero exit, exactly one stderr line that starts with the tool's error prefix and
 * contains the expected text, an empty stdout, and a folder listing equal to the one taken before
 * the run.
 */
#include "RenderHarness.h"

using namespace kv3render_test;

namespace
{
struct BadInput
{
    const char* name;
    const char* args;    // $bass, $kick, $kick48k, $surround, $text, $empty.vst3 and $dir name prepared files
    const char* message; // part of the one-line error
};

// Makes gtest name a failing case by its name rather than by dumping the struct's bytes.
void PrintTo (const BadInput& c, std::ostream* os) { *os << c.name; }

const BadInput badInputs[] = {
    { "MissingBassFile", "--bass $dir/none.wav --out $out", "not found" },
    { "MissingKickFile", "--bass $bass --kick $dir/none.wav --out $out --mix $mix", "not found" },
    { "UnreadableBassFile", "--bass $text --out $out", "cannot read bass file" },
    { "StemsOfDifferentRates", "--bass $bass --kick $kick48k --out $out --mix $mix", "different sample rates" },
    { "SurroundStem", "--bass $surround --out $out", "mono or stereo" },
    { "PluginPathIsNotAVst3", "--plugin $text --bass $bass --out $out", "not a VST3 plug-in" },
    { "PluginBundleWithoutModule", "--plugin $empty.vst3 --bass $bass --out $out", "no plug-in could be loaded" },
    { "MissingPlugin", "--plugin $dir/none.vst3 --bass $bass --out $out", "plug-in not found" },
    { "UnknownParameterId", "--bass $bass --out $out --set dyn_depth=3", "unknown parameter ID 'dyn_depth'" },
    { "ValueAboveRange", "--bass $bass --out $out --set dyn_thresh=6", "out of range (-60.00 to 0.00)" },
    { "ValueBelowRange", "--bass $bass --out $out --set tp_ceiling=-3.5", "out of range" },
    { "SwitchValueOutOfRange", "--bass $bass --out $out --set dyn_on=2", "out of range (Off, On)" },
    { "UnknownChoice", "--bass $bass --out $out --set drive_algo=Fuzz", "out of range" },
    { "ValueNotANumber", "--bass $bass --out $out --set gain=loud", "not a number" },
    { "RoleIsTheToolsChoice", "--bass $bass --kick $kick --out $out --set role=0", "role is chosen by the tool" },
    { "SettingWithoutValue", "--bass $bass --out $out --set dyn_on", "ID=VALUE" },
    { "UnknownOption", "--bass $bass --out $out --speed 2", "unknown option '--speed'" },
    { "NoOutputForTheBass", "--bass $bass --mix $mix", "needs --out" },
    { "KickAndSideChainTogether", "--bass $bass --kick $kick --sidechain $kick --out $out", "exclude each other" },
    { "StateThatIsNotAState", "--bass $bass --out $out --state $text", "not a KV-3 state" },
    { "SampleRateOtherThanTheStems", "--bass $bass --out $out --sample-rate 48000", "does not resample" },
    { "MixIntoAFolder", "--bass $bass --kick $kick --out $out --mix $dir", "is a folder" },
    { "DemoFolderInsideAFile", "--out-dir $text/demo", "cannot write to folder" },
    { "PictureInsideAFile", "--bass $bass --kick $kick --out $out --plot $text/picture.png", "cannot write to folder" },
    { "DemoPictureInsideAFile", "--out-dir $dir/demo --plot $text/picture.png", "cannot write to folder" },
    { "PictureIntoAFolder", "--bass $bass --out $out --plot $dir", "is a folder" },
    { "LearnAndNoLearn", "--out-dir $dir/demo --learn --no-learn", "exclude each other" },
    { "PictureOfABench", "--bench --plot $dir/picture.png", "--bench draws no picture" },
};

// Each case runs in its own fresh temporary folder, so the prepared files never carry over from
// one case to the next.
class BadInputs : public RenderTest, public ::testing::WithParamInterface<BadInput>
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A short 60 Hz tone of 4410 samples is enough, because every case is expected to fail
        // before any real rendering happens.
        const auto tone = kv3test::sine (60.0, sampleRate, 4410, 0.4f);
        writeAudio ("bass.wav", { tone });
        writeAudio ("kick.wav", { tone });
        // Same samples as the kick, but written with a 48000 Hz header so that its rate differs
        // from the other stems.
        writeAudio ("kick48k.wav", { tone }, 48000.0);
        // Three channels, so the stem is neither mono nor stereo.
        writeAudio ("surround.wav", { tone, tone, tone });
        // Has an audio extension but holds text. It serves as an unreadable stem, a non-VST3
        // plug-in, a non-state file and a file where a folder is needed.
        writeText ("text.wav", "not audio");
        // An empty directory with a VST3 name, so it looks like a bundle that holds no module.
        file ("empty.vst3").createDirectory();
        // Taken after every input exists, so a later mismatch can only come from something the run
        // created or removed.
        inputs = listing();
    }

    // The order of replacements matters: $kick48k must come before $kick, or "$kick48k" would turn
    // into the kick.wav path followed by "48k". Arguments are split on spaces before substitution,
    // so a folder path that contains spaces still stays one argument.
    juce::StringArray argumentsFor (const char* args) const
    {
        juce::StringArray result;
        result.addTokens (args, " ", "");
        for (auto& a : result)
            a = a.replace ("$dir", dir.getFullPathName())
                    .replace ("$out", path ("out.wav"))
                    .replace ("$mix", path ("mix.wav"))
                    .replace ("$kick48k", path ("kick48k.wav"))
                    .replace ("$empty.vst3", path ("empty.vst3"))
                    .replace ("$bass", path ("bass.wav"))
                    .replace ("$kick", path ("kick.wav"))
                    .replace ("$surround", path ("surround.wav"))
                    .replace ("$text", path ("text.wav"));
        return result;
    }

    // Lists the folder recursively as sorted relative paths, so the before and after listings
    // compare equal however the iterator orders its entries.
    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (dir));
        names.sort (false);
        return names;
    }

    juce::StringArray inputs;
};
} // namespace

TEST_P (BadInputs, FailWithOneLineAndLeaveNoOutput)
{
    const auto& c = GetParam();
    // render deletes its stdout and stderr capture files before it returns, so they do not show up
    // in the listing afterwards.
    const auto run = render (argumentsFor (c.args));

    EXPECT_NE (run.exitCode, 0);
    const auto lines = run.errLines();
    // An assert rather than an expect, so lines[0] is never read when stderr is empty.
    ASSERT_EQ (lines.size(), 1) << run.err;
    EXPECT_TRUE (lines[0].startsWith ("kv3-render: error: ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (c.message)) << lines[0];
    EXPECT_TRUE (run.out.empty()) << run.out;
    // Catches partial outputs, such as a half-written out.wav or a temporary file, that the
    // failing run might leave behind.
    EXPECT_EQ (listing(), inputs) << "no output or temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P (Cases, BadInputs, ::testing::ValuesIn (badInputs),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

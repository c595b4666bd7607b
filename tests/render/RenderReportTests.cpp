/*
 * Checks the report kv3-render gives after rendering a kick train against a 60 Hz bass: the fields
 * of its JSON form, that the plain-text form prints the same numbers, and that --set values reach
 * the saved states of both instances. The Report fixture writes the two input files in SetUp and
 * keeps the base argument list. Each test appends its own flags through argsWith and runs the
 * program through the harness's render, whose working directory is the test's own folder.
 */
#include "RenderHarness.h"

using namespace kv3render_test;

namespace
{
// One second at the harness's 44100 Hz rate, so each input lasts exactly 1.0 s, which
// JsonDescribesTheRender expects as "seconds".
constexpr int oneSecond = 44100;

class Report : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // With a period of 22050 samples the one-second train holds two kicks, at 0 s and at 0.5
        // s. Kick and bass both sit at 60 Hz, so the ducking band next to 60 Hz is expected to be
        // cut deeply.
        kick = kv3test::kickTrain (60.0, sampleRate, oneSecond, 22050, 0.8f);
        bass = kv3test::sine (60.0, sampleRate, oneSecond, 0.4f);
        // The dynamics settings in the base arguments are checked in the saved Bass state as
        // dyn_on 1 and dyn_thresh -30, and the block size is checked in the JSON as block_size
        // 256.
        args = { "--bass", writeAudio ("bass.wav", { bass }), "--kick", writeAudio ("kick.wav", { kick }),
                 "--out", path ("out.wav"), "--mix", path ("mix.wav"), "--block-size", "256",
                 "--set", "dyn_on=1", "--set", "dyn_thresh=-30" };
    }

    juce::StringArray argsWith (const juce::StringArray& more) const
    {
        // Works on a copy, so one test's extra flags never change the fixture's list.
        auto all = args;
        all.addArray (more);
        return all;
    }

    std::vector<float> kick, bass;
    juce::StringArray args;
};

/** Whether the text shows the JSON's value with one decimal. The JSON keeps two decimals, so a value
    that lies on a rounding boundary there (-7.95) may show either way in the text. */
bool showsOneDecimal (const juce::String& text, const juce::String& before, const juce::var& value, const juce::String& after)
{
    // For a JSON value of -7.95 this searches the text for the one-decimal forms of -7.955, -7.95
    // and -7.945, so either rounding of the unrounded level is accepted.
    for (double nudge : { -0.005, 0.0, 0.005 })
        if (text.contains (before + juce::String ((double) value + nudge, 1) + after))
            return true;
    return false;
}
} // namespace

TEST_F (Report, JsonDescribesTheRender)
{
    const auto run = render (argsWith ({ "--json" }));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();
    ASSERT_TRUE (r.isObject()) << run.out;

    EXPECT_EQ (r["mode"].toString(), "kick+bass");
    EXPECT_EQ ((int) r["group"], 1);
    EXPECT_EQ ((double) r["sample_rate"], sampleRate);
    EXPECT_EQ ((int) r["block_size"], 256);
    EXPECT_DOUBLE_EQ ((double) r["seconds"], 1.0);
    // The Bass instance must report some latency and the Kick instance none.
    EXPECT_GT ((int) r["latency_samples"]["bass"], 0);
    EXPECT_EQ ((int) r["latency_samples"]["kick"], 0);

    // Each peak must match, within 0.01 dB, the peak measured here from the written input or, for
    // bass_out, from the output file read back.
    EXPECT_NEAR ((double) r["peaks_dbfs"]["kick"], kv3test::toDb (kv3test::peakOf (kick)), 0.01);
    EXPECT_NEAR ((double) r["peaks_dbfs"]["bass_in"], kv3test::toDb (kv3test::peakOf (bass)), 0.01);
    EXPECT_NEAR ((double) r["peaks_dbfs"]["bass_out"], kv3test::toDb (kv3test::peakOf (readAudio (file ("out.wav"))[0])), 0.01);

    const auto* bands = r["ducking"]["bands"].getArray();
    ASSERT_NE (bands, nullptr);
    ASSERT_EQ (bands->size(), 6);
    // Bands are spaced evenly in log frequency from 45 Hz up to 8 times that: m = 1 gives 45 *
    // 8^0.2, about 68.2 Hz, and m = 5 gives 360 Hz.
    for (int m = 0; m < 6; ++m)
        EXPECT_NEAR ((double) (*bands)[m]["hz"], 45.0 * std::pow (8.0, m / 5.0), 1e-3);
    EXPECT_GT ((double) (*bands)[1]["max_depth_db"], 10.0) << "68 Hz sits next to the shared 60 Hz";

    // No learn pass ran, so the report must carry the defaults: a kick detectHz of 150 and 24
    // agBands on a bass whose agLearned is false.
    EXPECT_FALSE ((bool) r["learn"]["ran"]);
    EXPECT_DOUBLE_EQ ((double) r["learned"]["kick"]["detectHz"], 150.0);
    EXPECT_FALSE ((bool) r["learned"]["bass"]["agLearned"]);
    EXPECT_EQ (r["learned"]["bass"]["agBands"].size(), 24);
    EXPECT_EQ (r["outputs"]["bass"].toString(), path ("out.wav"));
    EXPECT_EQ (r["outputs"]["mix"].toString(), path ("mix.wav"));
}

TEST_F (Report, TextSaysWhatTheJsonSays)
{
    // The same arguments are rendered twice, first with --json for the reference values and then
    // in text form.
    const auto json = render (argsWith ({ "--json" })).json();
    const auto run = render (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.empty()) << "nothing but the report, and no progress bar off a terminal: " << run.err;
    const juce::String text (run.out);

    EXPECT_TRUE (text.contains ("Bass " + json["latency_samples"]["bass"].toString() + " samples")) << text;
    // Underscores print as spaces, so the label for bass_in is searched as "bass in ".
    for (auto name : { "kick", "bass_in", "bass_out", "mix" })
        EXPECT_TRUE (showsOneDecimal (text, juce::String (name).replace ("_", " ") + " ", json["peaks_dbfs"][name], " dBFS"))
            << name << "\n" << text;
    for (const auto& band : *json["ducking"]["bands"].getArray())
    {
        // Bands are labelled by their rounded frequency, so the 68.2 Hz band is looked for as "68
        // Hz ".
        const auto hz = juce::String (juce::roundToInt ((double) band["hz"])) + " Hz ";
        // A band with no max_depth_db in the JSON must print "-" in its place.
        if (band["max_depth_db"].isVoid())
            EXPECT_TRUE (text.contains (hz + "-")) << hz << "\n" << text;
        else
            EXPECT_TRUE (showsOneDecimal (text, hz, band["max_depth_db"], " dB")) << hz << "\n" << text;
    }
    EXPECT_TRUE (text.contains ("detectHz 150.0 Hz")) << text;
    EXPECT_TRUE (text.contains (" mix.wav\n")) << "outputs relative to the working directory\n" << text;
}

TEST_F (Report, SettingsReachTheInstancesByParameterId)
{
    // Values are given as text in several forms (on, a choice name, plain numbers), and each must
    // arrive as the numeric value read back below.
    const auto run = render (argsWith ({ "--set", "hpf_on=on", "--set", "drive_algo=Tape", "--set", "os_factor=2",
                                         "--set", "slope=1.25", "--set", "group=3", "--json",
                                         "--save-state", path ("bass.state"), "--save-kick-state", path ("kick.state") }));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ ((int) run.json()["group"], 3);

    const auto bassState = readState (file ("bass.state"));
    const auto kickState = readState (file ("kick.state"));
    ASSERT_NE (bassState, nullptr);
    ASSERT_NE (kickState, nullptr);
    EXPECT_EQ (parameterIn (*bassState, "dyn_on"), 1.0);
    EXPECT_EQ (parameterIn (*bassState, "dyn_thresh"), -30.0);
    EXPECT_EQ (parameterIn (*bassState, "hpf_on"), 1.0);
    EXPECT_EQ (parameterIn (*bassState, "drive_algo"), 2.0);
    EXPECT_EQ (parameterIn (*bassState, "os_factor"), 2.0);
    EXPECT_NEAR (parameterIn (*bassState, "slope"), 1.25, 1e-6);
    EXPECT_EQ (parameterIn (*bassState, "group"), 3.0);
    // Role separates the two instances in their saved states: 1 in the Bass state, 0 in the Kick
    // state.
    EXPECT_EQ (parameterIn (*bassState, "role"), 1.0);
    EXPECT_EQ (parameterIn (*kickState, "group"), 3.0) << "the Kick instance follows the Bass instance's group";
    EXPECT_EQ (parameterIn (*kickState, "role"), 0.0);
}

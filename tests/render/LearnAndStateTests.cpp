/*
 * Checks that a learn pass stores what the KV-3 instances learn in three places: the JSON report,
 * the saved bass and kick states, and a later session that loads those states. The first test
 * links a kick instance and compares the kick's learned frequency with a reference computed on the
 * kick from one block in. The second test checks that a bass learned as opposite in polarity to
 * its side-chain is rendered flipped.
 */
#include "RenderHarness.h"
#include "support/KickFrequencyReference.h"

using namespace kv3render_test;

namespace
{
// a learn pass needs five seconds of audio above -60 dB
constexpr int learnLength = 6 * 44100;
// Must match the block size the tool uses when no --block-size is given, because the kick
// reference below is cut by this many samples.
constexpr int defaultBlockSize = 512;

// Compares the numeric attributes, the learned flag and the space-separated band list in a state
// against the report's values, with exact equality.
void expectStateHoldsLearned (const juce::XmlElement& state, const juce::var& learned)
{
    for (auto name : { "phasePolarity", "agRmsDb", "agKick" })
        EXPECT_DOUBLE_EQ (state.getDoubleAttribute (name), (double) learned[name]) << name;
    EXPECT_EQ (state.getIntAttribute ("agLearned") != 0, (bool) learned["agLearned"]);
    juce::StringArray bands;
    bands.addTokens (state.getStringAttribute ("agBands"), " ", "");
    // Stops before indexing if the state and the report hold different numbers of bands.
    ASSERT_EQ (bands.size(), learned["agBands"].size());
    for (int j = 0; j < bands.size(); ++j)
        EXPECT_DOUBLE_EQ (bands[j].getDoubleValue(), (double) learned["agBands"][j]) << "band " << j;
}
} // namespace

TEST_F (RenderTest, LearnPassOnTheBassMakesTheKickLearnAndTheStatesKeepIt)
{
    const auto kickSignal = kv3test::kickTrain (100.0, sampleRate, learnLength, 22050, 0.8f);
    const auto kick = writeAudio ("kick.wav", { kickSignal });
    const auto bass = writeAudio ("bass.wav", { kv3test::sine (60.0, sampleRate, learnLength, 0.4f) });
    const auto run = render ({ "--bass", bass, "--kick", kick, "--out", path ("out.wav"), "--learn", "--json",
                               "--save-state", path ("bass.state"), "--save-kick-state", path ("kick.state") });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto r = run.json();

    EXPECT_TRUE ((bool) r["learn"]["ran"]);
    EXPECT_TRUE ((bool) r["learn"]["bass_completed"]);
    const auto learned = r["learned"]["bass"];
    EXPECT_TRUE ((bool) learned["agLearned"]);
    // A sine with a peak of 0.4 has an RMS of 0.4/√2 ≈ 0.283, which is about -11 dB.
    EXPECT_NEAR ((double) learned["agRmsDb"], kv3test::toDb (0.4 / std::sqrt (2.0)), 0.5);
    EXPECT_GT ((double) learned["agKick"], 0.1) << "the linked kick is the Bass instance's key";
    EXPECT_DOUBLE_EQ ((double) learned["phasePolarity"], 1.0);
    const double detectHz = r["learned"]["kick"]["detectHz"];
    // the Kick track runs first in each block, so it takes up the Bass instance's request a block later
    const std::vector<float> kickFromRequest (kickSignal.begin() + defaultBlockSize, kickSignal.end());
    EXPECT_NEAR (detectHz, kv3test::referenceKickFrequency (kickFromRequest, sampleRate).hz, 1e-3)
        << "the Kick instance learned with the Bass instance";

    const auto bassState = readState (file ("bass.state"));
    const auto kickState = readState (file ("kick.state"));
    ASSERT_NE (bassState, nullptr);
    ASSERT_NE (kickState, nullptr);
    EXPECT_TRUE (bassState->hasTagName ("Parameters"));
    expectStateHoldsLearned (*bassState, learned);
    EXPECT_DOUBLE_EQ (kickState->getDoubleAttribute ("detectHz"), detectHz);
    // parameterIn marks the test failed and returns 0 when the state holds no learn parameter.
    EXPECT_EQ (parameterIn (*bassState, "learn"), 0.0) << "the pass ends with learn off";

    // the saved states bring the learned values back into a new session
    const auto reload = render ({ "--bass", bass, "--kick", kick, "--out", path ("again.wav"), "--json",
                                  "--state", path ("bass.state"), "--kick-state", path ("kick.state") });
    ASSERT_EQ (reload.exitCode, 0) << reload.err;
    // Compares the first run's saved state with the second run's report, so the reload must
    // reproduce the learned values exactly.
    expectStateHoldsLearned (*bassState, reload.json()["learned"]["bass"]);
    EXPECT_DOUBLE_EQ ((double) reload.json()["learned"]["kick"]["detectHz"], detectHz);
}

TEST_F (RenderTest, RenderAfterLearningUsesTheLearnedPolarity)
{
    // a bass that runs against the side-chain kick
    auto kickSignal = kv3test::kickTrain (60.0, sampleRate, learnLength, 22050, 0.8f);
    // The bass is exactly -0.5 times the kick: the same shape with the opposite polarity.
    std::vector<float> bassSignal (kickSignal);
    for (auto& x : bassSignal)
        x *= -0.5f;
    const auto kick = writeAudio ("kick.wav", { kickSignal });
    const auto bass = writeAudio ("bass.wav", { bassSignal });

    // Without --learn the default polarity is kept, so the output stays in phase with the input
    // bass.
    const auto plain = render ({ "--bass", bass, "--sidechain", kick, "--out", path ("plain.wav") });
    const auto learned = render ({ "--bass", bass, "--sidechain", kick, "--out", path ("learned.wav"), "--learn", "--json" });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (learned.exitCode, 0) << learned.err;
    EXPECT_DOUBLE_EQ ((double) learned.json()["learned"]["bass"]["phasePolarity"], -1.0);

    EXPECT_GT (correlation (bassSignal, readAudio (file ("plain.wav"))[0]), 0.9);
    EXPECT_LT (correlation (bassSignal, readAudio (file ("learned.wav"))[0]), -0.9) << "rendered from the start, flipped";
}

/*
 * Checks the pure editor rules for a control's look and for selector ids, then opens the real
 * editor through EditorHarness to check its layout, parameter bindings, editor-open flag, greying
 * by role, track selector, learn results and painting. Editor tests run audio through the harness
 * and then call tick or snapshot before checking anything, because the learn result and the
 * controls' looks only appear after a tick. Paint checks read pixels at fixed design coordinates
 * inside the bounds of controls given in the layout test.
 */
#include "EditorHarness.h"
#include "PixelProbe.h"
#include "editor/DisplayGeometry.h"
#include "editor/EditorRules.h"
#include "support/Signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using kv3test::EditorHarness;
using namespace kv3;

std::vector<float> tone (double hz, double seconds, float amplitude = 0.5f)
{
    // The sample count is the duration times 48000, truncated, so 0.3 s gives 14400 samples.
    return kv3test::sine (hz, 48000.0, (int) (seconds * 48000.0), amplitude);
}

juce::MouseEvent clickAt (juce::Component& target, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    // A left-button event at p with zero pressure, orientation, rotation and tilt. The target is
    // both the event component and the originator, and the click count is 1.
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f,
             0.0f, 0.0f, &target, &target, now, p, now, 1, false };
}

//==============================================================================
TEST (EditorRules, EnablementAndOpacityByRoleAndSwitches)
{
    struct Case
    {
        Control control;
        ControlSwitches switches;
        ControlLook expected;
    };
    // Every expected look is either enabled at opacity 1 or disabled at 0.3. Under kick every
    // listed control is greyed, while for the bass switches gain greys when all are on and
    // threshold and subCut grey when all are off.
    const ControlSwitches kick { false, false, true, true }, bassAllOff { true, false, false, false },
        bassAllOn { true, true, true, true };
    const Case cases[] = {
        { Control::volume, kick, { false, 0.3f } },        { Control::learn, kick, { false, 0.3f } },
        { Control::threshold, kick, { false, 0.3f } },     { Control::knobLabel, kick, { false, 0.3f } },
        { Control::gain, bassAllOff, { true, 1.0f } },     { Control::gain, bassAllOn, { false, 0.3f } },
        { Control::volume, bassAllOn, { true, 1.0f } },    { Control::threshold, bassAllOff, { false, 0.3f } },
        { Control::ratio, bassAllOn, { true, 1.0f } },     { Control::subCut, bassAllOff, { false, 0.3f } },
        { Control::subCut, bassAllOn, { true, 1.0f } },    { Control::hpf, bassAllOff, { true, 1.0f } },
        { Control::sideChain, bassAllOff, { true, 1.0f } }, { Control::knobLabel, bassAllOff, { true, 1.0f } },
        { Control::delta, kick, { false, 0.3f } },          { Control::delta, bassAllOff, { true, 1.0f } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookOf (c.control, c.switches), c.expected) << (int) c.control;
}

TEST (EditorRules, SelectorIdsCoverFourGroupsOfTwoRoles)
{
    // Reading each pair as role then group, the cases fit id = (group - 1) * 2 + role + 1, for
    // example {1, 3} gives 4 + 1 + 1 = 6.
    EXPECT_EQ (selectorIdOf ({ 1, 3 }), 6);
    EXPECT_EQ (selectorIdOf ({ 0, 1 }), 1);
    EXPECT_EQ (selectorIdOf ({ 1, 4 }), 8);
    // Each of the eight ids must survive the round trip from id to choice and back.
    for (int id = 1; id <= 8; ++id)
        EXPECT_EQ (selectorIdOf (choiceOfSelectorId (id)), id);
    EXPECT_EQ (choiceOfSelectorId (3).group, 2);
    EXPECT_EQ (choiceOfSelectorId (3).role, 0);
}

//==============================================================================
TEST (Editor, OpensAtItsDesignSizeWithEveryControlAtItsPlace)
{
    EditorHarness h;
    EXPECT_EQ (h.editor->getBounds(), juce::Rectangle<int> (982, 520));
    EXPECT_TRUE (h.editor->isResizable());
    EXPECT_EQ (h.knob ("gravity").getBounds(), juce::Rectangle<int> (266, 353, 100, 100));
    EXPECT_EQ (h.knob ("dyn_thresh").getBounds(), juce::Rectangle<int> (471, 394, 64, 64));
    EXPECT_EQ (h.button ("learn").getBounds(), juce::Rectangle<int> (88, 344, 111, 40));
    EXPECT_EQ (h.button ("dyn_on").getBounds(), juce::Rectangle<int> (510, 340, 96, 31));
    EXPECT_EQ (h.button ("delta").getBounds(), juce::Rectangle<int> (616, 343, 60, 25));
    EXPECT_EQ (h.button ("track").getBounds(), juce::Rectangle<int> (854, 22, 104, 34));
    EXPECT_EQ (h.knob ("pivot").getTextValueSuffix(), " Hz");
    EXPECT_EQ (h.knob ("sc_ratio").getTextValueSuffix(), ":1");
    EXPECT_EQ (h.button ("learn").getTooltip(), "Analyze the bass and auto-configure");
}

TEST (Editor, ControlsAreBoundToTheirParameters)
{
    // A harness without an editor supplies the defaults, so opening the editor must not write any
    // of these parameters.
    kv3test::ProcessorHarness plain;
    EditorHarness h;
    for (const char* id : { "slope", "pivot", "gravity", "sc_ratio", "volume" })
        EXPECT_FLOAT_EQ (h.value (id), plain.processor.getParameterTree().getRawParameterValue (id)->load()) << "opening changed " << id;
    // Synchronous notification makes the control write the parameter before the next line. The
    // next check then runs the other way, from parameter to knob.
    h.knob ("gravity").setValue (12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.value ("gravity"), 12.0f);
    h.set ("sc_ratio", 6.0f);
    EXPECT_DOUBLE_EQ (h.knob ("sc_ratio").getValue(), 6.0);
    h.button ("hpf_on").setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.value ("hpf_on"), 1.0f);
    h.button ("delta").setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.value ("delta"), 1.0f);
}

TEST (Editor, EditorFlagFollowsTheWindowThroughManyOpeningsAndClosings)
{
    EditorHarness h;
    EXPECT_TRUE (h.processor.isEditorOpen());
    // Twenty open and close cycles check that the flag is cleared and set each time, not only the
    // first time.
    for (int i = 0; i < 20; ++i)
    {
        h.editor.reset();
        EXPECT_FALSE (h.processor.isEditorOpen());
        h.open();
        EXPECT_TRUE (h.processor.isEditorOpen());
    }
    h.set ("learn", 1.0f);
    h.run (tone (80.0, 0.3));
    // The window is destroyed with a learn pass running and the typed value entry open. The
    // non-null bubble confirms the entry really was open.
    h.knob ("gravity").showValueEditor(); // destroyed mid-pass with the typed entry open
    ASSERT_NE (h.knob ("gravity").getValueBubble(), nullptr);
    h.editor.reset();
    EXPECT_FALSE (h.processor.isEditorOpen());
}

TEST (Editor, KickInstanceGreysEverythingUntilTheSelectorMakesItBass)
{
    // A role of 0 makes this a Kick instance. The tick applies the looks before they are read.
    EditorHarness h (0.0f);
    h.editor->tick();
    for (const char* id : { "gravity", "pivot", "slope", "gain", "volume", "hpf_freq", "dyn_thresh", "sc_ratio" })
    {
        EXPECT_FALSE (h.knob (id).isEnabled()) << id;
        EXPECT_NEAR (h.knob (id).getAlpha(), 0.3f, 0.005f) << id;
    }
    for (const char* id : { "learn", "dyn_on", "autogain", "hpf_on" })
        EXPECT_FALSE (h.button (id).isEnabled()) << id;

    auto& track = h.find<KV3TrackButton> ("track");
    EXPECT_EQ (track.getSelectedId(), 1);
    // By the selector's numbering, id 2 is group 1 with role 1.
    track.onSelect (2); // group 1, Bass
    h.editor->tick();
    EXPECT_TRUE (h.knob ("volume").isEnabled());
    EXPECT_NEAR (h.knob ("volume").getAlpha(), 1.0f, 0.005f);
    EXPECT_FALSE (h.knob ("gain").isEnabled()) << "auto gain is on by default";
    EXPECT_NEAR (h.knob ("gain").getAlpha(), 0.3f, 0.005f);
    EXPECT_NEAR (h.knob ("dyn_thresh").getAlpha(), 0.3f, 0.005f);
    h.button ("dyn_on").setToggleState (true, juce::sendNotificationSync);
    h.editor->tick();
    EXPECT_TRUE (h.knob ("dyn_thresh").isEnabled());
    EXPECT_NEAR (h.knob ("sc_ratio").getAlpha(), 1.0f, 0.005f);
}

struct HostNotifications : juce::AudioProcessorListener
{
    // The listener records each parameter index the host is told about. The selector test expects
    // exactly two, one each for role and group.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<int> changed;
};

TEST (Editor, TrackSelectorWritesRoleAndGroupWithHostNotification)
{
    EditorHarness h (1.0f, 3.0f);
    auto& track = h.find<KV3TrackButton> ("track");
    // Role 1 in group 3 gives id (3 - 1) * 2 + 1 + 1 = 6.
    EXPECT_EQ (track.getSelectedId(), 6);

    HostNotifications host;
    h.processor.addListener (&host);
    // Id 3 means group 2 with role 0.
    track.onSelect (3);
    h.processor.removeListener (&host);
    EXPECT_FLOAT_EQ (h.value ("group"), 2.0f);
    EXPECT_FLOAT_EQ (h.value ("role"), 0.0f);
    EXPECT_EQ (host.changed.size(), 2u);
}

//==============================================================================
struct LearnResult : testing::Test
{
    static constexpr int block = 512;
    using ProcessorHarnessPtr = kv3test::ProcessorHarness*;

    /** Plays a bass (and, in a Kick instance of the same group, a kick) until the Bass pass completes. */
    static void learn (EditorHarness& bass, ProcessorHarnessPtr kick = nullptr)
    {
        bass.set ("learn", 1.0f);
        const auto bassLine = tone (70.0, 6.0, 0.3f);
        // The bass line is 6 s at 48 kHz, 288000 samples. The 512-sample blocks leave a final
        // block of 256.
        const auto kicks = kv3test::kickTrain (60.0, 48000.0, (int) bassLine.size(), 24000, 0.8f);
        for (size_t start = 0; start < bassLine.size(); start += block)
        {
            const auto end = std::min (bassLine.size(), start + block);
            // For each block the kick instance is run before the bass, so the bass pass sees the
            // kick's block from the same moment.
            if (kick != nullptr)
                kick->run ({ kicks.begin() + (long) start, kicks.begin() + (long) end });
            bass.run ({ bassLine.begin() + (long) start, bassLine.begin() + (long) end });
        }
    }
};

TEST_F (LearnResult, WithoutAKickSetsTheToneControlsOnceAndLeavesDuckingAlone)
{
    EditorHarness h;
    h.set ("dyn_thresh", -20.0f);
    learn (h);
    // The expected values are read back from the processor after the pass, and the editor applies
    // them only on the tick that follows.
    const auto expected = h.processor.computeLearnSettings();
    ASSERT_FALSE (expected.hasKickReference);

    h.editor->tick();
    EXPECT_NEAR (h.value ("pivot"), expected.pivotHz, 0.5f);
    EXPECT_NEAR (h.value ("gravity"), expected.learnTilt, 0.5f);
    EXPECT_FLOAT_EQ (h.value ("slope"), 1.0f);
    EXPECT_FLOAT_EQ (h.value ("autogain"), 1.0f);
    EXPECT_FLOAT_EQ (h.value ("hpf_freq"), 30.0f);
    EXPECT_FLOAT_EQ (h.value ("hpf_on"), 1.0f);
    EXPECT_NEAR (h.value ("gain"), h.processor.computeAutoGainDb(), 0.06f);
    EXPECT_FLOAT_EQ (h.value ("learn"), 0.0f);
    EXPECT_FLOAT_EQ (h.value ("dyn_on"), 0.0f);
    EXPECT_FLOAT_EQ (h.value ("dyn_thresh"), -20.0f);
    EXPECT_FLOAT_EQ (h.value ("sc_ratio"), 4.0f);

    // After the tick the result has been applied. Changing slope and ticking again must keep the
    // new value, because the result must not be written twice.
    h.set ("slope", 0.5f);
    h.editor->tick();
    EXPECT_FLOAT_EQ (h.value ("slope"), 0.5f) << "a result is applied once";
}

TEST_F (LearnResult, IsOneStepOfTheHistoryThatUndoTakesBackWhole)
{
    EditorHarness h;
    const float pivot = h.value ("pivot"), gravity = h.value ("gravity");
    learn (h);
    h.editor->tick();
    ASSERT_FLOAT_EQ (h.value ("hpf_on"), 1.0f);
    auto& session = h.processor.getPresetSession();
    // One undo must restore every parameter the result set at once, to the values from before the
    // pass.
    session.undo();
    EXPECT_FLOAT_EQ (h.value ("hpf_on"), 0.0f);
    EXPECT_FLOAT_EQ (h.value ("hpf_freq"), 0.0f);
    EXPECT_FLOAT_EQ (h.value ("pivot"), pivot);
    EXPECT_FLOAT_EQ (h.value ("gravity"), gravity);
    EXPECT_NEAR (h.value ("slope"), 0.707f, 0.005f);
    EXPECT_FLOAT_EQ (h.value ("learn"), 0.0f) << "the pass itself is no setting";
    EXPECT_FALSE (session.canUndo()) << "one step for the whole result";
    session.redo();
    EXPECT_FLOAT_EQ (h.value ("hpf_freq"), 30.0f);
}

TEST_F (LearnResult, WithAKickInTheGroupAlsoSetsTheSideChain)
{
    kv3test::ProcessorHarness kick (48000.0, block);
    kick.set ("role", 0.0f);
    kick.prepare();
    EditorHarness h;
    learn (h, &kick);
    const auto expected = h.processor.computeLearnSettings();
    ASSERT_TRUE (expected.hasKickReference);

    h.editor->tick();
    // With a kick present, the result also switches ducking on and copies the learned threshold
    // and ratio.
    EXPECT_FLOAT_EQ (h.value ("dyn_on"), 1.0f);
    EXPECT_NEAR (h.value ("dyn_thresh"), expected.learnThresholdDb, 0.5f);
    EXPECT_NEAR (h.value ("sc_ratio"), expected.learnRatio, 0.5f);
    EXPECT_FLOAT_EQ (h.value ("learn"), 0.0f);
}

TEST_F (LearnResult, AKickPassOnlySwitchesLearnOff)
{
    EditorHarness h (0.0f);
    const float slope = h.value ("slope"), pivot = h.value ("pivot");
    h.set ("learn", 1.0f);
    // In a Kick instance the pass only clears learn. Slope, pivot and hpf_on stay as they were.
    h.run (tone (60.0, 6.0, 0.6f));
    h.editor->tick();
    EXPECT_FLOAT_EQ (h.value ("learn"), 0.0f);
    EXPECT_FLOAT_EQ (h.value ("slope"), slope);
    EXPECT_FLOAT_EQ (h.value ("pivot"), pivot);
    EXPECT_FLOAT_EQ (h.value ("hpf_on"), 0.0f);
}

//==============================================================================
TEST (EditorPaint, SpectraFollowTheAudioBetweenTwoPaints)
{
    EditorHarness h;
    const auto region = [] (const juce::Image& image, int x0, int x1)
    {
        std::vector<juce::uint32> pixels;
        // The region samples every second pixel in rows 100 to 298, between the two columns given.
        for (int y = 100; y < 300; y += 2)
            for (int x = x0; x < x1; x += 2)
                pixels.push_back (image.getPixelAt (x, y).getARGB());
        return pixels;
    };
    // The low columns span 60 to 200 Hz and the high columns span 1500 to 3000 Hz. Only a change
    // in the sampled pixels is required, not any particular shape.
    const int lowLeft = juce::roundToInt (display::xOfFrequency (60.0f)), lowRight = juce::roundToInt (display::xOfFrequency (200.0f));
    const int highLeft = juce::roundToInt (display::xOfFrequency (1500.0f)), highRight = juce::roundToInt (display::xOfFrequency (3000.0f));

    const auto before = h.snapshot();
    h.run (tone (100.0, 0.5));
    const auto withBass = h.snapshot();
    kv3test::keepPicture (withBass, "editor-bass-100hz");
    EXPECT_NE (region (before, lowLeft, lowRight), region (withBass, lowLeft, lowRight));

    h.run (tone (2000.0, 0.5));
    const auto withTreble = h.snapshot();
    EXPECT_NE (region (withBass, highLeft, highRight), region (withTreble, highLeft, highRight));
}

TEST (EditorPaint, LearnFaceAndTrackTextAreDrawnOverTheControls)
{
    EditorHarness h (1.0f, 2.0f);
    const auto idle = h.snapshot();
    h.set ("learn", 1.0f);
    h.run (tone (70.0, 1.0, 0.3f));
    const auto learning = h.snapshot();
    kv3test::keepPicture (learning, "editor-learning");
    // the learning face fills its pill in dark cyan with a cyan outline; idle shows only the label
    const auto outlined = [] (const juce::Image& image)
    {
        bool cyan = false;
        // Columns 85 to 90 straddle the learn button's left edge at x = 88, and row 364 is the
        // middle of its 40-pixel height (344 + 20).
        for (int x = 85; x <= 90; ++x)
            cyan = cyan || kv3test::isCyan (image.getPixelAt (x, 364));
        return cyan;
    };
    EXPECT_TRUE (outlined (learning));
    EXPECT_FALSE (outlined (idle));
    const auto textArea = [] (const juce::Image& image)
    {
        float brightest = 0.0f;
        // Row 39 across columns 870 to 929 lies inside the track button, which spans rows 22 to
        // 55.
        for (int x = 870; x < 930; ++x)
            brightest = std::max (brightest, image.getPixelAt (x, 39).getBrightness());
        return brightest;
    };
    EXPECT_GT (textArea (idle), 0.6f);
}

TEST (EditorPaint, ClipIndicatorStaysUntilTheMeterPanelIsClicked)
{
    EditorHarness h;
    // With tp_safe off and the volume at +12 dB, a tone at 0.9 is expected to clip the output. The
    // quiet tone afterwards must not clear the latched indicator.
    h.set ("tp_safe", 0.0f);
    h.set ("volume", 12.0f);
    h.run (tone (100.0, 0.2, 0.9f));
    h.snapshot();
    ASSERT_TRUE (h.editor->getMeterState().outClip);
    h.run (tone (100.0, 0.2, 0.01f));
    h.snapshot();
    EXPECT_TRUE (h.editor->getMeterState().outClip);

    // A click at x = 950 leaves the indicator lit, and only the click at x = 900 clears it.
    h.editor->mouseDown (clickAt (*h.editor, { 950.0f, 300.0f }));
    EXPECT_TRUE (h.editor->getMeterState().outClip);
    h.editor->mouseDown (clickAt (*h.editor, { 900.0f, 300.0f }));
    EXPECT_FALSE (h.editor->getMeterState().outClip);
}

TEST (EditorPaint, TwoInstancesShowTheirOwnState)
{
    EditorHarness bass (1.0f, 1.0f), kick (0.0f, 3.0f);
    bass.run (tone (100.0, 0.3));
    kick.run (tone (60.0, 0.3));
    const auto bassImage = bass.snapshot(), kickImage = kick.snapshot();
    kv3test::keepPicture (kickImage, "editor-kick");
    // The pixel at (897, 300) must be cyan in the Bass instance and orange in the Kick instance.
    EXPECT_TRUE (kv3test::isCyan (bassImage.getPixelAt (897, 300))) << bassImage.getPixelAt (897, 300).toString();
    EXPECT_TRUE (kv3test::isOrange (kickImage.getPixelAt (897, 300))) << kickImage.getPixelAt (897, 300).toString();
    int differing = 0; // "G1  Bass" against "G3  Kick"
    // The rows 30 to 47 and columns 860 to 934 sampled here lie inside the track button's text
    // area.
    for (int x = 860; x < 935; ++x)
        for (int y = 30; y < 48; ++y)
            differing += bassImage.getPixelAt (x, y) != kickImage.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);

    const auto learnLabel = [] (const juce::Image& image)
    {
        float brightest = 0.0f;
        // This area lies inside the learn button, which spans x 88 to 198 and y 344 to 383.
        for (int x = 120; x < 170; ++x)
            for (int y = 356; y < 372; ++y)
                brightest = std::max (brightest, image.getPixelAt (x, y).getBrightness());
        return brightest;
    };
    EXPECT_LT (learnLabel (kickImage), 0.6f * learnLabel (bassImage)) << "the Kick's learn face is greyed with its button";
}
} // namespace

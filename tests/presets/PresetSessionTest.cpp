// The session's rules on a real processor: presets set the sound and nothing else, A/B keeps two
// complete settings, the history takes the window's gestures and steps but not the host's automation,
// and everything new travels with the saved state.
#include "PresetFolder.h"
#include "frame/KV3AudioProcessor.h"
#include "presets/PresetSession.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace kv3::presets;

// Member order matters: the harness must be built before the session reference is taken from its
// processor. The constructor then points the library at the temporary folder, so no test touches a
// real preset folder.
struct Session : testing::Test
{
    kv3test::TemporaryPresetFolder temp;
    kv3test::ProcessorHarness h;
    PresetSession& session = h.processor.getPresetSession();

    Session() { session.library().setFolder (temp.folder); }

    juce::RangedAudioParameter& parameter (const char* id) { return *h.processor.getParameterTree().getParameter (id); }
    // Parameters hold a 0–1 value; this converts it back to the plain value that tests compare
    // with.
    float value (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    /** A change as the window makes it: one gesture. */
    void gesture (const char* id, float plain)
    {
        auto& p = parameter (id);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
        p.endChangeGesture();
    }
    /** A change as host automation makes it: no gesture. */
    void automate (const char* id, float plain) { h.set (id, plain); }
};

// role and group are set off their defaults first, so any factory preset that touched them would
// show up after its load.
TEST_F (Session, EveryFactoryPresetSetsOnlySoundParametersAndIsDistinct)
{
    const auto& list = factoryPresets();
    ASSERT_GE (list.size(), 11u) << "the plain default and at least ten starting points";
    h.set ("role", 0.0f);
    h.set ("group", 3.0f);
    std::set<juce::String> names;
    std::vector<Values> seen;
    for (int i = 0; i < (int) list.size(); ++i)
    {
        SCOPED_TRACE (list[(size_t) i].name);
        EXPECT_TRUE (names.insert (list[(size_t) i].name).second) << "names are unique";
        EXPECT_FALSE (juce::String (list[(size_t) i].name).trim().isEmpty());
        for (const auto& [id, v] : list[(size_t) i].changes)
        {
            EXPECT_NE (std::find (soundParameterIds().begin(), soundParameterIds().end(), juce::String (id)), soundParameterIds().end()) << id;
            float clamped = v;
            // legalise clamps in place and returns false for an id the tree lacks. A preset value
            // is in range only if clamping left it equal.
            ASSERT_TRUE (legalise (h.processor.getParameterTree(), id, clamped));
            EXPECT_EQ (clamped, v) << id << " lies in its range";
        }
        session.loadFactory (i);
        EXPECT_EQ (value ("role"), 0.0f);
        EXPECT_EQ (value ("group"), 3.0f);
        EXPECT_EQ (session.displayName(), list[(size_t) i].name) << "a fresh load is unchanged";
        const auto live = capture (h.processor.getParameterTree(), soundParameterIds());
        for (const auto& other : seen)
            EXPECT_TRUE (differs (other, live)) << "no two presets are the same setting";
        seen.push_back (live);
    }
}

TEST_F (Session, TheNameShowsAStarOnlyWhileTheSettingDiffersFromTheLoadedPreset)
{
    session.loadFactory (5);
    const juce::String name = factoryPresets()[5].name;
    // A gesture is an undoable step, so undo restores the loaded setting and the star goes away.
    gesture ("gravity", value ("gravity") + 3.0f);
    EXPECT_EQ (session.displayName(), name + "*");
    session.undo();
    EXPECT_EQ (session.displayName(), name);
    // Automation is no step, but the star follows the live setting against the loaded preset, so
    // it still appears.
    automate ("pivot", 333.0f);
    EXPECT_EQ (session.displayName(), name + "*") << "any change counts, automation too";
}

// Trace: the drag ends at 12, then hpf_on is switched on. After that, pivot is automated to 200
// and gravity to 20. The first undo takes back only hpf_on, so gravity stays 20. The second
// restores gravity0 over the automated 20, yet pivot keeps 200.
TEST_F (Session, UndoTakesBackOneGestureAtATimeAndKeepsTheHostsAutomation)
{
    const float gravity0 = value ("gravity");
    auto& gravity = parameter ("gravity");
    gravity.beginChangeGesture(); // a drag: many values, one step
    for (float v : { 1.0f, 5.0f, 9.0f, 12.0f })
        gravity.setValueNotifyingHost (gravity.convertTo0to1 (v));
    gravity.endChangeGesture();
    gesture ("hpf_on", 1.0f);
    automate ("pivot", 200.0f);
    automate ("gravity", 20.0f); // automation of the same parameter after the drag
    EXPECT_TRUE (session.canUndo());

    session.undo();
    EXPECT_EQ (value ("hpf_on"), 0.0f);
    EXPECT_EQ (value ("gravity"), 20.0f) << "the undone step did not touch gravity";
    session.undo();
    EXPECT_EQ (value ("gravity"), gravity0);
    EXPECT_EQ (value ("pivot"), 200.0f) << "automation is no step and is never undone";
    EXPECT_FALSE (session.canUndo());

    // Redo replays each step's final value: 12 for the drag, not a value from inside it.
    session.redo();
    EXPECT_EQ (value ("gravity"), 12.0f);
    session.redo();
    EXPECT_EQ (value ("hpf_on"), 1.0f);
    EXPECT_FALSE (session.canRedo());

    session.undo();
    gesture ("dyn_on", 1.0f);
    EXPECT_FALSE (session.canRedo()) << "a new step drops what could be redone";
}

// Each switchTo and copyToOther is a history step. The undo at the end of the test therefore walks
// back switches and the copy in order.
TEST_F (Session, ABKeepsTwoCompleteSettingsAndTheirPresetsAndEachSwitchIsOneStep)
{
    session.loadFactory (2);
    gesture ("gravity", -20.0f);
    const auto a = capture (h.processor.getParameterTree(), soundParameterIds());

    session.switchTo (1);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), a) << "an unused B starts as a copy";
    session.loadFactory (6);
    gesture ("sc_ratio", 7.0f);
    const auto b = capture (h.processor.getParameterTree(), soundParameterIds());

    session.switchTo (0);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), a);
    EXPECT_EQ (session.displayName(), juce::String (factoryPresets()[2].name) + "*");
    session.switchTo (1);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), b);
    EXPECT_EQ (session.displayName(), juce::String (factoryPresets()[6].name) + "*");

    // The last step was switchTo(1), so undoing it returns to slot 0 and A's values.
    session.undo(); // the switch to B
    EXPECT_EQ (session.activeSlot(), 0);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), a);

    session.copyToOther();
    session.switchTo (1);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), a) << "A was copied onto B";
    // The first undo takes back the switch to B, and the second takes back copyToOther, which
    // restores B's own setting.
    session.undo();
    session.undo(); // the copy
    session.switchTo (1);
    EXPECT_EQ (capture (h.processor.getParameterTree(), soundParameterIds()), b) << "undoing the copy gave B back";
}

TEST_F (Session, RoleAndGroupChangedInTheWindowAreUndoneButNeverTouchedByPresetsOrAB)
{
    // beginStep and endStep join the two plain sets into one step, as the selector makes it.
    session.beginStep(); // the selector sets both in one step
    h.set ("group", 2.0f);
    h.set ("role", 0.0f);
    session.endStep();
    session.switchTo (1);
    session.loadFactory (3);
    session.switchTo (0);
    EXPECT_EQ (value ("group"), 2.0f);
    EXPECT_EQ (value ("role"), 0.0f);
    // Three undos take back switchTo(0), loadFactory(3) and switchTo(1). The fourth takes back the
    // selector step, giving the values from before it.
    session.undo();
    session.undo();
    session.undo();
    session.undo();
    EXPECT_EQ (value ("group"), 1.0f);
    EXPECT_EQ (value ("role"), 1.0f);
}

TEST_F (Session, UserPresetsLoadSaveRenameAndDeleteAsTheWindowShowsThem)
{
    gesture ("gravity", 33.0f);
    ASSERT_TRUE (session.saveAs ("Mine").ok);
    EXPECT_EQ (session.displayName(), "Mine");
    gesture ("gravity", 10.0f);
    EXPECT_EQ (session.displayName(), "Mine*");
    ASSERT_TRUE (session.save().ok);
    EXPECT_EQ (session.displayName(), "Mine");

    session.loadFactory (0);
    ASSERT_TRUE (session.loadUser ("Mine").ok);
    EXPECT_EQ (value ("gravity"), 10.0f);
    ASSERT_TRUE (session.rename ("Yours").ok);
    EXPECT_EQ (session.displayName(), "Yours");
    EXPECT_TRUE (temp.file ("Yours").existsAsFile());
    EXPECT_FALSE (temp.file ("Mine").existsAsFile());

    // next after the last factory preset is the first user preset; a broken one is passed over
    temp.file ("Zzz broken").replaceWithText ("<nope");
    session.loadFactory ((int) factoryPresets().size() - 1);
    EXPECT_TRUE (session.stepPreset (+1).ok);
    EXPECT_EQ (session.displayName(), "Yours");
    EXPECT_TRUE (session.stepPreset (+1).ok);
    // From "Yours", +1 passes over the broken file, comes past the end of the user list and wraps
    // to the first factory preset.
    EXPECT_EQ (session.displayName(), "Default") << "passed over the broken file and wrapped";
    EXPECT_TRUE (session.stepPreset (-1).ok);
    EXPECT_EQ (session.displayName(), "Yours");

    ASSERT_TRUE (session.remove().ok);
    EXPECT_FALSE (temp.file ("Yours").existsAsFile());
    EXPECT_EQ (session.displayName(), "Untitled");
    // After remove the session has no user preset behind it, so save fails rather than writing a
    // file.
    EXPECT_FALSE (session.save().ok) << "nothing to save to";
}

// Program numbers are factory preset indices. A host program change loads the preset but adds no
// undo step.
TEST_F (Session, HostProgramsSwitchPresetsOutsideTheHistory)
{
    auto& processor = h.processor;
    ASSERT_GE (processor.getNumPrograms(), 11);
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_EQ (processor.getProgramName (i), factoryPresets()[(size_t) i].name);
    processor.setCurrentProgram (4);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (session.displayName(), factoryPresets()[4].name);
    EXPECT_FALSE (session.canUndo());
}

//==============================================================================
juce::MemoryBlock stateOf (KV3AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A is factory 7 with a gesture on top; B is a clean factory 2. The saved state must bring back
// both slots, their names, the active slot and the program. The program is 2, the last factory
// preset loaded (on B), not the one A shows.
TEST_F (Session, SlotsPresetAndProgramTravelWithTheStateAndNeverEnterTheParameterTree)
{
    session.loadFactory (7);
    gesture ("gravity", 1.0f);
    session.switchTo (1);
    session.loadFactory (2);
    const auto bValues = capture (h.processor.getParameterTree(), soundParameterIds());
    session.switchTo (0);
    const auto aValues = capture (h.processor.getParameterTree(), soundParameterIds());
    const auto saved = stateOf (h.processor);

    kv3test::ProcessorHarness other;
    other.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& restored = other.processor.getPresetSession();
    EXPECT_EQ (restored.activeSlot(), 0);
    EXPECT_EQ (restored.displayName(), juce::String (factoryPresets()[7].name) + "*");
    EXPECT_EQ (other.processor.getCurrentProgram(), 2);
    EXPECT_EQ (capture (other.processor.getParameterTree(), soundParameterIds()), aValues);
    restored.switchTo (1);
    EXPECT_EQ (capture (other.processor.getParameterTree(), soundParameterIds()), bValues);
    EXPECT_EQ (restored.displayName(), factoryPresets()[2].name);

    // The session's data goes into the state beside the parameter tree, never as a child of it.
    EXPECT_FALSE (other.processor.getParameterTree().state.getChildWithName (PresetSession::stateTag).isValid());
    restored.switchTo (0);
    const auto again = stateOf (other.processor);
    // Switching back to slot 0 puts the restored processor in the same position as when saving, so
    // the bytes can match.
    EXPECT_EQ (again, saved) << "the state reloads to the same bytes";
}

// Deleting the session element imitates a state saved without one. The parameters must still load,
// and the session must fall back to slot A, "Untitled" and program 0.
TEST_F (Session, AStateWithoutTheSessionLoadsItsParametersAsBefore)
{
    gesture ("gravity", 9.0f);
    session.switchTo (1);
    auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (h.processor).getData(), (int) stateOf (h.processor).getSize());
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName (PresetSession::stateTag);
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);

    kv3test::ProcessorHarness other;
    // Loading a factory preset first shows that the restore resets the session, rather than
    // keeping what was there.
    other.processor.getPresetSession().loadFactory (3);
    other.processor.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (capture (other.processor.getParameterTree(), editableParameterIds()),
               capture (h.processor.getParameterTree(), editableParameterIds()));
    EXPECT_EQ (other.processor.getPresetSession().activeSlot(), 0);
    EXPECT_EQ (other.processor.getPresetSession().displayName(), "Untitled");
    EXPECT_EQ (other.processor.getCurrentProgram(), 0);
}
} // namespace

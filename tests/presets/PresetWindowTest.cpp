// The header of the plug-in window on a real (virtual) display: clicks and keys through the window's
// peer, as the operating system delivers them.
#include "PresetFolder.h"
#include "WidgetHarness.h"
#include "editor/EditorHarness.h"
#include "editor/PixelProbe.h"

#include <gtest/gtest.h>

namespace
{
using kv3::presets::factoryPresets;

// Every test here needs a display; without one each test is skipped, not failed.
struct PresetWindow : testing::Test
{
    void SetUp() override
    {
        if (! kv3look::hasDisplay())
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
    }
};

/** The editor as the content of a desktop window, its presets in a temporary folder. */
struct HeaderInWindow
{
    kv3test::TemporaryPresetFolder temp;
    kv3test::EditorHarness h;
    kv3look::TestWindow window { KV3AudioProcessorEditor::windowWidth, KV3AudioProcessorEditor::windowHeight };
    kv3::presets::PresetSession& session = h.processor.getPresetSession();

    // The editor goes into a real desktop window. Pumping messages lets it be shown and laid out
    // before any click.
    HeaderInWindow()
    {
        session.library().setFolder (temp.folder);
        window.addAndMakeVisible (*h.editor);
        kv3look::pumpMessages (30);
    }
    // The destructor body runs before any member is destroyed, so the editor leaves the window
    // while both still exist.
    ~HeaderInWindow() { window.removeChildComponent (h.editor.get()); }

    juce::Component& control (const char* name) { return h.find<juce::Component> (name); }
    juce::Point<float> centreOf (const char* name)
    {
        // The control's centre, converted from its own coordinates into the window's, where clicks
        // are delivered.
        return window.getLocalPoint (&control (name), control (name).getLocalBounds().getCentre()).toFloat();
    }
    void click (const char* name)
    {
        // The click goes through the window as the system would deliver it. A tick follows, so the
        // header shows the result.
        window.click (centreOf (name));
        window.forgetClicks();
        tick();
    }
    void key (int code, juce::ModifierKeys mods = juce::ModifierKeys::commandModifier)
    {
        window.sendKey (juce::KeyPress (code, mods, 0));
        tick();
    }
    /** One timer tick of the editor, so the header shows the session. */
    void tick() { h.editor->tick(); }
    juce::String shownName() { return dynamic_cast<juce::Button&> (control ("preset name")).getButtonText(); }

    /** Opens the preset menu with a click and picks an item with the keyboard, counting from the bottom. */
    void pickFromMenuBottom (int upPresses)
    {
        click ("preset name");
        ASSERT_TRUE (kv3look::pumpUntil ([] { return menuWindow() != nullptr; }));
        kv3test::keepPicture (kv3look::snapshot (*menuWindow()), "preset-menu");
        auto* peer = menuWindow()->getPeer();
        for (int i = 0; i < upPresses; ++i)
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (kv3look::pumpUntil ([] { return menuWindow() == nullptr; }));
        kv3look::pumpMessages (20);
        tick();
    }

    /** Types into the name field once it has the keys, and Return (the field answers through a message). */
    void enterName (const juce::String& text)
    {
        auto& entry = h.find<juce::TextEditor> ("preset name entry");
        // The field takes the keys only once it is visible and focused, so typing waits for both.
        ASSERT_TRUE (kv3look::pumpUntil ([&entry] { return entry.isVisible() && entry.hasKeyboardFocus (false); }));
        window.type (text);
        window.sendKey (juce::KeyPress (juce::KeyPress::returnKey));
        // The field answers Return through a message, so the wait lasts until it hides.
        ASSERT_TRUE (kv3look::pumpUntil ([&entry] { return ! entry.isVisible(); }));
        tick();
    }

    // Finds the open popup as a showing desktop component named "menu", or nullptr when none is
    // showing.
    static juce::Component* menuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                return c;
        return nullptr;
    }
};

// Each arrow click loads a preset as one undo step. Command-Z walks back the loads,
// command-shift-Z redoes one, and Z without a modifier does nothing.
TEST_F (PresetWindow, ArrowsStepThroughPresetsAndTheKeysUndoAndRedoEachLoad)
{
    HeaderInWindow w;
    EXPECT_EQ (w.shownName(), "Default");
    w.click ("preset next");
    w.click ("preset next");
    EXPECT_EQ (w.shownName(), factoryPresets()[2].name);
    // Factory preset 2 sets hpf_freq to 35, and the return to "Default" brings it back to 0, so
    // the values follow the names.
    EXPECT_NEAR (w.h.value ("hpf_freq"), 35.0f, 1e-4f);
    w.click ("preset previous");
    EXPECT_EQ (w.shownName(), factoryPresets()[1].name);
    kv3test::keepPicture (kv3look::snapshot (*w.h.editor), "preset-header-undo");

    w.key ('z');
    EXPECT_EQ (w.shownName(), factoryPresets()[2].name);
    w.key ('z');
    w.key ('z');
    EXPECT_EQ (w.shownName(), "Default");
    EXPECT_EQ (w.h.value ("hpf_freq"), 0.0f);
    w.key ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (w.shownName(), factoryPresets()[1].name);
    w.key ('z', {});
    EXPECT_EQ (w.shownName(), factoryPresets()[1].name) << "a plain Z is no undo";
}

// The mouse is moved 40 pixels up in ten moves of 4. The whole drag must be one undo step, and the
// host's later automation must survive the undo.
TEST_F (PresetWindow, AKnobDragIsOneStepAndTheHeaderButtonsUndoAndRedoIt)
{
    HeaderInWindow w;
    const float before = w.h.value ("gravity");
    const auto knob = w.centreOf ("gravity");
    w.window.press (knob);
    for (int dy = 4; dy <= 40; dy += 4)
        w.window.dragTo (knob.translated (0.0f, (float) -dy));
    w.window.release (knob.translated (0.0f, -40.0f));
    w.window.forgetClicks();
    w.tick();
    const float dragged = w.h.value ("gravity");
    ASSERT_GT (dragged, before + 1.0f);
    EXPECT_EQ (w.shownName(), "Default*");
    // Set without a gesture, this stands for host automation while the window is open.
    w.h.set ("pivot", 222.0f); // host automation meanwhile

    EXPECT_TRUE (w.control ("undo").isEnabled());
    EXPECT_FALSE (w.control ("redo").isEnabled());
    w.click ("undo");
    EXPECT_EQ (w.h.value ("gravity"), before) << "the whole drag in one step";
    EXPECT_EQ (w.h.value ("pivot"), 222.0f);
    EXPECT_FALSE (w.control ("undo").isEnabled());
    w.click ("redo");
    EXPECT_EQ (w.h.value ("gravity"), dragged);

    // a toggle click, then the keys while the window has the focus
    w.click ("hpf_on");
    EXPECT_EQ (w.h.value ("hpf_on"), 1.0f);
    w.key ('z');
    EXPECT_EQ (w.h.value ("hpf_on"), 0.0f);
    w.key ('y');
    EXPECT_EQ (w.h.value ("hpf_on"), 1.0f);
}

// A loads the first factory preset and B the second. The two pivots differ, so every later
// comparison shows which setting is live.
TEST_F (PresetWindow, ABButtonsSwitchAndCopyTheTwoSettings)
{
    HeaderInWindow w;
    w.click ("preset next"); // A: the first starting point
    const float aPivot = w.h.value ("pivot");
    w.click ("slot b");
    EXPECT_EQ (w.session.activeSlot(), 1);
    w.click ("preset next");
    const float bPivot = w.h.value ("pivot");
    ASSERT_NE (aPivot, bPivot);

    w.click ("slot a");
    EXPECT_EQ (w.h.value ("pivot"), aPivot);
    EXPECT_EQ (w.shownName(), factoryPresets()[1].name);
    EXPECT_TRUE (dynamic_cast<juce::Button&> (w.control ("slot a")).getToggleState());
    w.click ("slot b");
    EXPECT_EQ (w.h.value ("pivot"), bPivot);
    EXPECT_EQ (w.shownName(), factoryPresets()[2].name);

    // Clicked while B is active, copy writes B onto A. Undoing the following switch returns to B,
    // which shows that the switch was its own step.
    w.click ("slot copy"); // B onto A
    w.click ("slot a");
    EXPECT_EQ (w.h.value ("pivot"), bPivot);
    w.key ('z');
    EXPECT_EQ (w.h.value ("pivot"), bPivot) << "undoing the switch lands on B";
    EXPECT_EQ (w.session.activeSlot(), 1);
}

TEST_F (PresetWindow, TheMenuSavesAsRenamesAndDeletesUserPresetsAndReportsABrokenFile)
{
    HeaderInWindow w;
    w.h.set ("gravity", 21.0f);
    // Set by h.set without a gesture, gravity is saved as 21. The file must hold it as the text
    // value="21.0".
    w.pickFromMenuBottom (1); // Save As... (the only enabled item below the lists)
    auto& entry = w.h.find<juce::TextEditor> ("preset name entry");
    ASSERT_TRUE (entry.isVisible());
    w.enterName ("My Bass");
    EXPECT_FALSE (entry.isVisible());
    EXPECT_EQ (w.shownName(), "My Bass");
    ASSERT_TRUE (w.temp.file ("My Bass").existsAsFile());
    EXPECT_TRUE (w.temp.file ("My Bass").loadFileAsString().contains ("value=\"21.0\""));

    w.h.set ("gravity", -5.0f);
    w.tick();
    EXPECT_EQ (w.shownName(), "My Bass*");
    w.pickFromMenuBottom (4); // Save
    EXPECT_EQ (w.shownName(), "My Bass");
    EXPECT_TRUE (w.temp.file ("My Bass").loadFileAsString().contains ("value=\"-5.0\""));

    w.pickFromMenuBottom (2); // Rename...
    // The name is refused with a message, and nothing is written beside the folder; the next
    // rename then uses a valid name.
    w.enterName ("../escape");
    EXPECT_TRUE (w.h.editor->getPresetMessage().contains ("cannot contain")) << w.h.editor->getPresetMessage();
    EXPECT_EQ (w.temp.filesOutside(), 0);
    w.pickFromMenuBottom (2);
    w.enterName ("Renamed");
    EXPECT_EQ (w.shownName(), "Renamed");
    EXPECT_TRUE (w.temp.file ("Renamed").existsAsFile());

    w.pickFromMenuBottom (1); // Delete
    EXPECT_FALSE (w.temp.file ("Renamed").existsAsFile());
    EXPECT_EQ (w.shownName(), "Untitled");

    // a file from a later version: picked from the user list, it changes nothing and says why
    w.temp.file ("Future").replaceWithText ("<KV3Preset format=\"9\"/>");
    const float gravity = w.h.value ("gravity");
    w.pickFromMenuBottom (2); // the last user preset, above Save As...
    EXPECT_TRUE (w.h.editor->getPresetMessage().contains ("newer version")) << w.h.editor->getPresetMessage();
    EXPECT_EQ (w.h.value ("gravity"), gravity);
    EXPECT_EQ (w.shownName(), "Untitled");
    kv3test::keepPicture (kv3look::snapshot (*w.h.editor), "preset-header-message");
}
} // namespace

#include "EditorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using kv3test::EditorHarness;

int ignoreXError (Display*, XErrorEvent*) { return 0; } // no window manager: some property requests fail harmlessly

void pump (double milliseconds)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

struct EditorWindow : testing::Test
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
        XSetErrorHandler (ignoreXError);
    }

    static void show (juce::Component& editor, int x)
    {
        editor.setTopLeftPosition (x, 0);
        editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor.setVisible (true);
    }
};

TEST_F (EditorWindow, TwoWindowsRepaintFromTheirOwnInstancesAndCloseCleanly)
{
    EditorHarness bass (1.0f, 1.0f), kick (0.0f, 2.0f);
    show (*bass.editor, 0);
    show (*kick.editor, 100);
    ASSERT_NE (bass.editor->getPeer(), nullptr);
    for (int i = 0; i < 10; ++i)
    {
        bass.run (kv3test::sine (90.0, 48000.0, 2048, 0.5f));
        kick.run (kv3test::sine (60.0, 48000.0, 2048, 0.7f));
        pump (20.0);
    }
    EXPECT_GT (bass.editor->getMeterState().out.level, 0.5f) << "the timer repainted the real window";
    EXPECT_EQ (kick.editor->getMeterState().sc.level, 0.0f);

    bass.editor.reset();
    kick.editor.reset();
    EXPECT_FALSE (bass.processor.isEditorOpen());
    EXPECT_FALSE (kick.processor.isEditorOpen());
}

TEST_F (EditorWindow, ClosingWithTheSelectorMenuOrAValueBubbleOpenIsSafe)
{
    EditorHarness h;
    show (*h.editor, 0);
    pump (50.0);
    h.find<KV3TrackButton> ("track").triggerClick(); // opens the selector menu
    pump (100.0);
    h.knob ("pivot").showValueEditor();
    pump (50.0);
    ASSERT_NE (h.knob ("pivot").getValueBubble(), nullptr);
    h.editor.reset();
    pump (100.0);
    EXPECT_FALSE (h.processor.isEditorOpen());

    h.open();
    show (*h.editor, 0);
    pump (50.0);
    EXPECT_TRUE (h.processor.isEditorOpen());
}
} // namespace

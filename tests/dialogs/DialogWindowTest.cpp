// The feedback dialog in the plug-in window on a real (virtual) display: the keyboard focus, typing,
// pasting and Escape through the window's peer, as the operating system delivers them.
#include "DialogHarness.h"
#include "WidgetHarness.h"
#include "editor/EditorHarness.h"
#include "editor/PixelProbe.h"
#include "support/NetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Skips each test when there is no display, and before each test points the feedback client at a
// loopback port, so a send the test does not redirect stays on this machine.
struct DialogWindow : testing::Test
{
    void SetUp() override
    {
        if (! kv3look::hasDisplay())
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
        kv3::FeedbackClient::pointAtLoopbackForTests ("http", 9); // the discard port: nothing listens there
    }
};

/** The editor as the content of a desktop window that receives events through its peer. */
struct EditorInWindow
{
    // Declared before the window, so the window is destroyed first; the destructor detaches the
    // editor before either member goes.
    kv3test::EditorHarness h;
    kv3look::TestWindow window { KV3AudioProcessorEditor::windowWidth, KV3AudioProcessorEditor::windowHeight };

    EditorInWindow() { window.addAndMakeVisible (*h.editor); }
    ~EditorInWindow() { window.removeChildComponent (h.editor.get()); }

    void click (juce::Point<int> p) { window.click (p.toFloat()); window.forgetClicks(); }
    // Maps c's centre into window coordinates, so the click lands on whatever the window's hit
    // test finds there.
    void clickOn (juce::Component& c) { click (window.getLocalPoint (&c, c.getLocalBounds().getCentre())); }

    // Only the face's direct children are searched, so the result is null once the dialog has been
    // removed from there.
    KV3FeedbackDialog* dialog()
    {
        for (auto* child : h.editor->getFace().getChildren())
            if (auto* d = dynamic_cast<KV3FeedbackDialog*> (child))
                return d;
        return nullptr;
    }
};

TEST_F (DialogWindow, TypingAndPastingGoToTheFocusedTextBoxWithinTheLimit)
{
    EditorInWindow w;
    w.click ({ 160, 35 }); // the help button
    ASSERT_NE (w.dialog(), nullptr);
    kv3dialogs::DialogControls controls (*w.dialog());

    w.clickOn (controls.message);
    // The focus can arrive only after messages are pumped, so the test polls for it instead of
    // checking at once.
    ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.message.hasKeyboardFocus (false); }));
    w.window.type ("Hello");
    w.window.sendKey (juce::KeyPress (juce::KeyPress::returnKey));
    w.window.type ("bass");
    // Waits, within 5000 ms, until Send becomes enabled after the typing, and only then reads the
    // text.
    ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.send.isEnabled(); }));
    EXPECT_EQ (controls.message.getText(), "Hello\nbass");

    // 4100 characters are pasted after the 10 already typed; the box holds 4000 in all, so 3990 of
    // them get in.
    juce::SystemClipboard::copyTextToClipboard (juce::String::repeatedString ("p", 4100));
    w.window.sendKey (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (controls.message.getTotalNumChars(), 4000);
    EXPECT_TRUE (controls.message.getText().startsWith ("Hello\nbassppp"));
    w.click ({ 30, 480 }); // the dimmed window around the panel
    EXPECT_EQ (w.dialog(), nullptr);
}

/** The menu window the framework opened on the desktop, if any. */
juce::Component* openMenuWindow()
{
    // Scans every top-level desktop component for a showing one named "menu".
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
            return c;
    return nullptr;
}

TEST_F (DialogWindow, TheCategoryMenuIsDrawnInTheDialogsStyleAndPicksTheCategory)
{
    EditorInWindow w;
    w.click ({ 160, 35 });
    ASSERT_NE (w.dialog(), nullptr);
    kv3dialogs::DialogControls controls (*w.dialog());
    juce::String sentCategory;
    w.dialog()->onSend = [&sentCategory] (const juce::String& category, const juce::String&) { sentCategory = category; };

    w.clickOn (controls.category);
    // The popup opens as a desktop window of its own, so the test polls until it is showing.
    ASSERT_TRUE (kv3look::pumpUntil ([] { return openMenuWindow() != nullptr; }));
    auto* menu = openMenuWindow();
    const auto picture = kv3look::snapshot (*menu);
    kv3test::keepPicture (picture, "feedback-category-menu");
    // The pixel two in from the left and three up from the bottom must show the menu face, and the
    // left edge at mid-height the border.
    EXPECT_TRUE (kv3look::near (picture.getPixelAt (2, picture.getHeight() - 3), juce::Colour (0xFF191A1Eu))) << "the dialog's menu face";
    EXPECT_TRUE (kv3look::near (picture.getPixelAt (0, picture.getHeight() / 2), juce::Colour (0xFF3A3D43u)));

    // one down from "Feature request", then Return: "Bug report"
    ASSERT_NE (menu->getPeer(), nullptr);
    // The keys go straight to the menu window's peer, the way the operating system would deliver
    // them.
    menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    menu->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // The pick reaches the combo box through the message loop, so the test polls for it.
    ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.category.getSelectedId() == 2; }));
    EXPECT_EQ (controls.category.getText(), "Bug report");

    w.clickOn (controls.message);
    w.window.type ("menu pick");
    ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.send.isEnabled(); }));
    w.clickOn (controls.send);
    // The callback receives "bug", not the text the box shows.
    EXPECT_EQ (sentCategory, "bug");
}

TEST_F (DialogWindow, ClosingTheDialogFromItsOwnButtonWhileItHasTheFocusIsSafe)
{
    EditorInWindow w;
    w.click ({ 160, 35 });
    ASSERT_NE (w.dialog(), nullptr);
    kv3dialogs::DialogControls controls (*w.dialog());
    w.clickOn (controls.message);
    w.window.type ("unsent");
    // Close is clicked while the message box holds the focus, and the dialog must be gone right
    // after the click.
    w.clickOn (controls.close);
    EXPECT_EQ (w.dialog(), nullptr);
    // Lets messages queued by the closing run before the help button is clicked again.
    kv3look::pumpMessages (50);
    w.click ({ 160, 35 });
    EXPECT_NE (w.dialog(), nullptr) << "the help button opens it again";
}

TEST_F (DialogWindow, TheTextBoxHasTheFocusWhenTheDialogOpensAndEscapeClosesIt)
{
    // wherever the focus is on the panel, Escape closes the dialog
    const std::pair<const char*, std::function<juce::Component& (kv3dialogs::DialogControls&)>> focusedParts[] = {
        { "text box", [] (kv3dialogs::DialogControls& c) -> juce::Component& { return c.message; } },
        { "dialog", [] (kv3dialogs::DialogControls& c) -> juce::Component& { return c.dialog; } },
        { "Close button", [] (kv3dialogs::DialogControls& c) -> juce::Component& { return c.close; } },
    };
    // Each focus case gets a fresh editor and window, built and torn down inside the loop body.
    for (const auto& [name, part] : focusedParts)
    {
        EditorInWindow w;
        w.click ({ 160, 35 }); // the help button
        ASSERT_NE (w.dialog(), nullptr);
        {
            kv3dialogs::DialogControls controls (*w.dialog());
            ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.message.hasKeyboardFocus (false); })) << name;
            w.window.type ("at once");
            EXPECT_EQ (controls.message.getText(), "at once") << name;
            // A picture is kept only when Send becomes enabled in time; this step never fails the
            // test.
            if (kv3look::pumpUntil ([&controls] { return controls.send.isEnabled(); }))
                kv3test::keepPicture (kv3look::snapshot (*w.h.editor), "feedback-dialog-focused");

            // Focus moves to the case's component before Escape, which must close the dialog from
            // each of the three.
            part (controls).grabKeyboardFocus();
            ASSERT_TRUE (part (controls).hasKeyboardFocus (false)) << name;
        }
        w.window.sendKey (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (kv3look::pumpUntil ([&w] { return w.dialog() == nullptr; })) << name;
    }
}

TEST_F (DialogWindow, EscapeWhileSendingStopsTheSendAndClosesTheDialog)
{
    // The server is never released here, so the request stays unanswered until the server's
    // destructor releases it.
    kv3dialogs::HeldServer server (kv3test::signedByService ("ok", "received"));
    // Redirects the client to this server's port, in place of the fixture's port.
    ASSERT_TRUE (kv3::FeedbackClient::pointAtLoopbackForTests ("http", server.port()));
    EditorInWindow w;
    w.click ({ 160, 35 });
    ASSERT_NE (w.dialog(), nullptr);
    {
        kv3dialogs::DialogControls controls (*w.dialog());
        ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.message.hasKeyboardFocus (false); }));
        w.window.type ("sent, then Escape");
        ASSERT_TRUE (kv3look::pumpUntil ([&controls] { return controls.send.isEnabled(); }));
        w.clickOn (controls.send);
        ASSERT_TRUE (kv3look::pumpUntil ([&server] { return server.requestArrived(); }));
        // Focus goes back to the message box, so Escape reaches the dialog through it.
        controls.message.grabKeyboardFocus();
    }
    w.window.sendKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (kv3look::pumpUntil ([&w] { return w.dialog() == nullptr; }));
    // closed() turns true once the client drops the held connection; the limit here is 10000 ms
    // instead of the default 5000.
    EXPECT_TRUE (kv3look::pumpUntil ([&server] { return server.closed(); }, 10000)) << "the send went on";
}
} // namespace

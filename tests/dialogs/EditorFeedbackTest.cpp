// The feedback dialog hosted by the plug-in window, and reports sent from it to loopback servers:
// the project's own feedback service, scripted faulty servers, and a server that answers late.
#include "DialogHarness.h"
#include "editor/EditorHarness.h"
#include "editor/PixelProbe.h"
#include "support/NetTestSupport.h"
#include "testing/ServiceProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace
{
using kv3::FeedbackClient;
using kv3dialogs::clickAt;
using kv3dialogs::clickOn;

/** No test may reach the maker's real service: every client goes to a closed loopback port unless a
    test points it at its own server. */
struct NowhereEndpoint : testing::Environment
{
    // SetUp of a global environment runs once before any test in the program. Every test therefore
    // starts with the client pointed at a loopback port where nothing listens, including tests
    // that never set an address.
    void SetUp() override { pointNowhere(); }
    // With the closed port, a stray send ends as "no connection" instead of reaching a real host.
    // TearDown and the end of the reply loop call this again to undo a test's own server address.
    static void pointNowhere() { FeedbackClient::pointAtLoopbackForTests ("http", kv3test::closedLoopbackPort()); }
};
// The pointer is never read; the call is made for its side effect of registering the environment,
// and gtest takes ownership of it.
[[maybe_unused]] const auto* const nowhere = testing::AddGlobalTestEnvironment (new NowhereEndpoint);

// Returns the first feedback dialog among the face's direct children, or null when none is open.
// The tests treat null as "closed".
KV3FeedbackDialog* openDialogOf (KV3AudioProcessorEditor& editor)
{
    // Only direct children of the face are searched, so a dialog nested deeper in the tree would
    // not be found here.
    for (auto* child : editor.getFace().getChildren())
        if (auto* dialog = dynamic_cast<KV3FeedbackDialog*> (child))
            return dialog;
    return nullptr;
}

// Counts every dialog child instead of stopping at the first, so a second dialog opened by a
// repeated request would show up as 2.
int dialogsOf (KV3AudioProcessorEditor& editor)
{
    int n = 0;
    for (auto* child : editor.getFace().getChildren())
        n += dynamic_cast<KV3FeedbackDialog*> (child) != nullptr ? 1 : 0;
    return n;
}

// Throws instead of returning null, so a face without a help button fails the test at the first
// lookup.
KV3HelpButton& helpButtonOf (KV3AudioProcessorEditor& editor)
{
    for (auto* child : editor.getFace().getChildren())
        if (auto* help = dynamic_cast<KV3HelpButton*> (child))
            return *help;
    throw std::runtime_error ("no help button");
}

// Each test gets a fresh editor from the harness. Tests that point the client at their own server
// rely on TearDown to restore the closed port.
struct EditorFeedback : testing::Test
{
    kv3test::EditorHarness h;

    void SetUp() override { h.editor->setVisible (true); } // as the host shows it: clicks find what lies under them

    // TearDown runs even after a failed assertion. This keeps the next test from sending to the
    // port of a server that lived only inside this test.
    void TearDown() override { NowhereEndpoint::pointNowhere(); }

    // Opens the dialog through a real click on the help button, as a user would, and fails loudly
    // if nothing appears.
    KV3FeedbackDialog& openDialog()
    {
        clickOn (*h.editor, helpButtonOf (*h.editor));
        auto* dialog = openDialogOf (*h.editor);
        if (dialog == nullptr)
            throw std::runtime_error ("the help button opened no dialog");
        return *dialog;
    }

    /** Opens the dialog, writes a report and sends it; the outcome's status line, once it arrives. */
    juce::String sendReport (const juce::String& text = "Bass vanishes in mono", int categoryId = 2)
    {
        // The controls are looked up on the dialog opened by this call. After closeDialog, the
        // next call therefore works on a new dialog, not on stale references.
        kv3dialogs::DialogControls controls (openDialog());
        // Synchronous notification applies the selection before the send click reads the category.
        controls.category.setSelectedId (categoryId, juce::sendNotificationSync);
        controls.message.insertTextAtCaret (text); // as pasted
        // The text box reports changes asynchronously. Flushing lets the dialog enable Send before
        // the click; without it the click would land on a disabled button and send nothing.
        kv3dialogs::flushMessages();
        clickOn (*h.editor, controls.send);
        // Waits up to 15000 ms for any status text. If the wait runs out, the empty text is
        // returned and the caller's comparison fails.
        kv3dialogs::pumpUntil ([&controls] { return controls.statusText().isNotEmpty(); }, 15000);
        return controls.statusText();
    }

    // Does nothing when no dialog is open, so it is harmless after a dialog that is already gone.
    void closeDialog()
    {
        if (auto* dialog = openDialogOf (*h.editor))
            clickOn (*h.editor, kv3dialogs::find<juce::TextButton> (*dialog, "close"));
    }
};

//==============================================================================
TEST_F (EditorFeedback, HelpButtonOpensOneDialogOverTheWholeWindow)
{
    auto& dialog = openDialog();
    // The dialog fills the editor's whole local area, which lets it dim everything around its
    // panel.
    EXPECT_EQ (dialog.getBounds(), h.editor->getLocalBounds());
    EXPECT_TRUE (dialog.isVisible());
    auto& face = h.editor->getFace();
    // Every other visible child must come earlier in the child order, which puts it under the
    // dialog when drawn.
    for (auto* child : face.getChildren())
    {
        if (child != &dialog && child->isVisible())
        {
            EXPECT_LT (face.getIndexOfChildComponent (child), face.getIndexOfChildComponent (&dialog)) << "on top of every control";
        }
    }

    // Asks the editor directly rather than through the button, because the open dialog now covers
    // the button.
    h.editor->showFeedbackDialog();
    EXPECT_EQ (openDialogOf (*h.editor), &dialog) << "a second request leaves the open dialog alone";
    EXPECT_EQ (dialogsOf (*h.editor), 1);
    const auto helpCentre = helpButtonOf (*h.editor).getBounds().getCentre();
    // Hit-testing at the help button's centre finds the dialog, so a click there cannot reach the
    // button again.
    EXPECT_EQ (h.editor->getComponentAt (helpCentre), &dialog) << "the dialog covers the help button";

    // Shrinking the dialog and then re-laying out the editor shows that resized() restores the
    // full-window bounds.
    dialog.setBounds (0, 0, 10, 10);
    h.editor->resized();
    EXPECT_EQ (dialog.getBounds(), h.editor->getLocalBounds());
}

TEST_F (EditorFeedback, CloseButtonAndAClickOutsideThePanelCloseTheDialog)
{
    kv3dialogs::DialogControls controls (openDialog());
    clickOn (*h.editor, controls.close);
    EXPECT_EQ (dialogsOf (*h.editor), 0);

    openDialog();
    // This is the same point the standalone dialog test uses as free panel space. A click there
    // must not close the dialog.
    clickAt (*h.editor, { 600, 145 }); // the panel's free space
    EXPECT_EQ (dialogsOf (*h.editor), 1);
    clickAt (*h.editor, { 100, 300 }); // the dimmed window around it
    EXPECT_EQ (dialogsOf (*h.editor), 0);

    openDialog();
    EXPECT_EQ (dialogsOf (*h.editor), 1) << "opens again after closing";
}

TEST_F (EditorFeedback, DimsTheWindowAndHidesTheLearnFaceAndTrackTextBehindThePanel)
{
    // Taken before the dialog opens, as the reference brightness for the dimming check further
    // down.
    const auto before = h.snapshot();
    auto& dialog = openDialog();
    kv3dialogs::type (kv3dialogs::find<juce::TextEditor> (dialog, "message"), "The ducking is too slow on fast kicks.");
    kv3dialogs::flushMessages();
    const auto after = h.snapshot();
    kv3test::keepPicture (after, "feedback-dialog");

    // Returns the highest brightness in the area. A single bright pixel anywhere makes the area
    // count as drawn.
    const auto brightest = [&after] (juce::Rectangle<int> area)
    {
        float most = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max (most, after.getPixelAt (x, y).getBrightness());
        return most;
    };
    // Both areas lie outside the panel, on the dimmed backdrop. Brightness above 0.25 there would
    // mean a control still draws over the dialog.
    EXPECT_LT (brightest ({ 88, 344, 111, 40 }), 0.25f) << "the learn face is not drawn over the backdrop";
    EXPECT_LT (brightest ({ 854, 22, 84, 34 }), 0.25f) << "nor is the track text";
    // The pixel must fall below 30% of its undimmed brightness. The +0.01 lets a pixel that was
    // already black pass: with before = 0 the bound is 0.01, not 0.
    EXPECT_LT (after.getPixelAt (60, 200).getBrightness(), before.getPixelAt (60, 200).getBrightness() * 0.3f + 0.01f);
    // An exact match on the panel colour, at a spot of the panel where nothing else is drawn.
    EXPECT_EQ (after.getPixelAt (650, 145), juce::Colour (KV3DialogBase::panelColour));
    EXPECT_GT (brightest ({ 272, 75, 300, 40 }), 0.8f) << "the title";
    EXPECT_GT (brightest ({ 272, 327, 438, 30 }), 0.35f) << "the note on what is sent along";
}

//==============================================================================
struct FeedbackService : EditorFeedback
{
    // A new folder per test, so each test's database starts empty and stored() sees only that
    // test's rows.
    kv3test::TemporaryFolder folder;
    std::string database = (folder / "feedback.sqlite3").string();
    std::unique_ptr<kv3service::ServiceProcess> service;

    // Starts the real service with a key file holding the client's verification key, so the
    // service and the client agree on the key used for signed replies. Extra arguments are
    // appended after the fixed ones.
    void start (std::vector<std::string> extra = {})
    {
        const auto keyFile = (folder / "key").string();
        // The temporary stream is flushed and closed at the end of the statement, before the
        // service starts and reads the file.
        std::ofstream (keyFile) << kv3::feedbackVerificationKey() << "\n";
        // Port 0 leaves the choice of port to the service; the test reads it back through port().
        std::vector<std::string> arguments { "--port", "0", "--database", database, "--key-file", keyFile };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        service = std::make_unique<kv3service::ServiceProcess> (KV3_FEEDBACK_SERVICE_FILE, arguments);
        // An ASSERT in a void helper only leaves start(). The calling test carries on and fails at
        // its own checks.
        ASSERT_TRUE (service->waitUntilReady()) << service->errorOutput();
        ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", service->port()));
    }

    // Reads the database through the service's export command, which prints one JSON object per
    // line. Empty output gives no rows.
    std::vector<nlohmann::json> stored()
    {
        std::string output;
        EXPECT_EQ (kv3service::runCommand ({ KV3_FEEDBACK_SERVICE_FILE, "export", "--database", database }, output), 0);
        std::vector<nlohmann::json> rows;
        std::istringstream lines (output);
        // Each line must be a complete JSON object; parse throws on anything else, which fails the
        // test.
        for (std::string line; std::getline (lines, line);)
            rows.push_back (nlohmann::json::parse (line));
        return rows;
    }
};

TEST_F (FeedbackService, AReportSentFromTheDialogIsStoredAndThanked)
{
    start();
    // The leading spaces and the trailing newline are trimmed before sending, so the stored
    // message is the bare text.
    EXPECT_EQ (sendReport ("  Bass vanishes in mono\n", 2), "Feedback sent. Thank you!");
    kv3test::keepPicture (h.snapshot(), "feedback-dialog-sent");

    auto& dialog = *openDialogOf (*h.editor);
    // A success clears the text box.
    EXPECT_TRUE (kv3dialogs::find<juce::TextEditor> (dialog, "message").isEmpty());
    const auto rows = stored();
    ASSERT_EQ (rows.size(), 1u);
    // Category item 2 is stored as "bug"; the dialog test maps 1 to "feature" and 3 to "other".
    EXPECT_EQ (rows[0]["category"], "bug");
    EXPECT_EQ (rows[0]["message"], "Bass vanishes in mono");
    EXPECT_EQ (rows[0]["plugin_name"], "KV-3");
    EXPECT_EQ (rows[0]["plugin_version"], "1.0.0");
    closeDialog();

    // 5000 characters are pasted, but the box keeps only 4000. The stored message is exactly 4000
    // long, so the service accepts the dialog's longest text.
    EXPECT_EQ (sendReport (juce::String::repeatedString ("x", 5000), 1), "Feedback sent. Thank you!")
        << "the longest text the dialog takes is a valid report";
    const auto longest = stored();
    ASSERT_EQ (longest.size(), 2u);
    EXPECT_EQ (longest[1]["message"].get<std::string>().size(), 4000u);
    EXPECT_EQ (longest[1]["category"], "feature");
}

TEST_F (FeedbackService, AMessageWithControlCharactersIsStoredAsWritten)
{
    start();
    // The text holds a real BEL character (code 7), a literal backslash followed by "a", and a
    // tab. The stored row must equal it exactly, so nothing is stripped or rewritten along the
    // way.
    const juce::String text = juce::String ("ring the bell ") + juce::String::charToString (7) + " \\a tab\there";
    EXPECT_EQ (sendReport (text, 3), "Feedback sent. Thank you!");
    const auto rows = stored();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0]["message"], text.toStdString());
}

TEST_F (FeedbackService, TheServicesRefusalsReachTheStatusLine)
{
    // With this option the service accepts the first report and refuses the second, as the two
    // expectations below show.
    start ({ "--rate-limit", "1" });
    EXPECT_EQ (sendReport ("first", 1), "Feedback sent. Thank you!");
    closeDialog();
    // A refusal leaves the draft in place and turns Send back on for another try.
    EXPECT_EQ (sendReport ("second", 3), "Could not send: rate limited, try later");
    auto& dialog = *openDialogOf (*h.editor);
    EXPECT_EQ (kv3dialogs::find<juce::TextEditor> (dialog, "message").getText(), "second");
    EXPECT_TRUE (kv3dialogs::find<juce::TextButton> (dialog, "send").isEnabled());
}

//==============================================================================
struct FaultyReply
{
    const char* name;
    kv3test::ScriptedServer::Answer answer;
    const char* statusLine;
};

TEST_F (EditorFeedback, EveryKindOfReplyReachesTheStatusLineWithItsText)
{
    const auto signedReply = [] (const char* status, const char* message) { return kv3test::signedByService (status, message); };
    auto wrongSignature = nlohmann::json::parse (signedReply ("ok", "received"));
    // A signature made only of zeros, which the client must reject.
    wrongSignature["signature"] = std::string (64, '0');
    auto upperCase = nlohmann::json::parse (signedReply ("ok", "received"));
    // Only the letter case of a valid signature changes. The table expects this to still succeed,
    // so the client's signature check ignores case.
    upperCase["signature"] = juce::String (upperCase["signature"].get<std::string>()).toUpperCase().toStdString();
    auto unsignedReply = nlohmann::json::parse (signedReply ("ok", "received"));
    unsignedReply.erase ("signature");

    // Only status "success" counts as sent. A signed "OK" fails and shows its message text, a 500
    // with "db_error" gets its own wording, non-JSON or empty bodies give "bad server reply", and
    // a bad or missing signature gives "verification failed".
    const FaultyReply replies[] = {
        { "signed success", { 200, signedReply ("success", "stored") }, "Feedback sent. Thank you!" },
        { "signature in capitals", { 200, upperCase.dump() }, "Feedback sent. Thank you!" },
        { "signed OK in capitals", { 200, signedReply ("OK", "received") }, "Could not send: received" },
        { "signed db_error", { 500, signedReply ("error", "db_error") }, "Could not send: the service could not store it, try later" },
        { "HTML error page", { 500, "<html><body>Internal Server Error</body></html>", "text/html" }, "Could not send: bad server reply" },
        { "empty body", { 200, "" }, "Could not send: bad server reply" },
        { "wrong signature", { 200, wrongSignature.dump() }, "Could not send: verification failed" },
        { "no signature", { 200, unsignedReply.dump() }, "Could not send: verification failed" },
    };
    for (const auto& reply : replies)
    {
        // Each server lives for one pass of the loop. Checking requestsSeen() == 1 shows the
        // client sends exactly once and does not retry a faulty reply.
        kv3test::ScriptedServer server (reply.answer);
        ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port()));
        EXPECT_EQ (sendReport(), reply.statusLine) << reply.name;
        EXPECT_EQ (server.requestsSeen(), 1) << reply.name;
        closeDialog();
    }

    // Back to the closed port: with no server at all, the status line says "no connection".
    NowhereEndpoint::pointNowhere();
    EXPECT_EQ (sendReport(), "Could not send: no connection");
    const auto& status = kv3dialogs::find<juce::Label> (*openDialogOf (*h.editor), "status");
    // The same failure colour the standalone dialog test expects for every failed send.
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colour (0xFFFF8F8Au));
    kv3test::keepPicture (h.snapshot(), "feedback-dialog-failed");
}

//==============================================================================
TEST_F (EditorFeedback, ALateOutcomeIsDroppedWhenItsDialogWasClosedEvenIfAnotherIsOpen)
{
    // The held server keeps the request open until release(), so the outcome can be made to arrive
    // after its dialog is gone.
    kv3dialogs::HeldServer server (kv3test::signedByService ("ok", "received"));
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port()));
    {
        // The first dialog's controls live in this block only, so nothing refers to them once the
        // close click destroys the dialog.
        kv3dialogs::DialogControls first (openDialog());
        kv3dialogs::type (first.message, "first report");
        kv3dialogs::flushMessages();
        clickOn (*h.editor, first.send);
        // Closing only after the request reached the server guarantees the send is still in flight
        // when the dialog goes away.
        ASSERT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.requestArrived(); }));
        clickOn (*h.editor, first.close);
    }

    kv3dialogs::DialogControls second (openDialog());
    kv3dialogs::type (second.message, "a draft that must survive");
    kv3dialogs::flushMessages();
    server.release();
    // Waits until the server has finished the exchange, then flushes messages so any outcome the
    // client posted is delivered before the checks.
    ASSERT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.closed(); }, 15000));
    kv3dialogs::flushMessages();

    // The late success must not touch the newer dialog: it gets no status, its draft is not
    // cleared, and Send stays enabled.
    EXPECT_TRUE (second.statusText().isEmpty());
    EXPECT_EQ (second.message.getText(), "a draft that must survive");
    EXPECT_TRUE (second.send.isEnabled());
}

TEST_F (EditorFeedback, ClosingTheWindowWhileASendIsInFlightIsSafe)
{
    kv3dialogs::HeldServer server (kv3test::signedByService ("ok", "received"));
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port()));
    kv3dialogs::DialogControls controls (openDialog());
    kv3dialogs::type (controls.message, "sent, then the window closes");
    kv3dialogs::flushMessages();
    clickOn (*h.editor, controls.send);
    ASSERT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.requestArrived(); }));

    // The editor and its dialog are destroyed while the request is still held open.
    h.editor.reset();
    server.release();
    ASSERT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.closed(); }, 15000));
    kv3dialogs::flushMessages(); // the outcome arrives for nobody

    // A new editor opens with no dialog. The test passes if the outcome that arrived after
    // destruction did not bring the process down.
    h.open();
    h.editor->setVisible (true);
    EXPECT_EQ (dialogsOf (*h.editor), 0);
}

TEST_F (EditorFeedback, CloseWhileSendingStopsTheSendAndClosesAtOnce)
{
    kv3dialogs::HeldServer server (kv3test::signedByService ("ok", "received"));
    ASSERT_TRUE (FeedbackClient::pointAtLoopbackForTests ("http", server.port()));
    kv3dialogs::DialogControls controls (openDialog());
    kv3dialogs::type (controls.message, "sent, then closed");
    kv3dialogs::flushMessages();
    clickOn (*h.editor, controls.send);
    ASSERT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.requestArrived(); }));

    clickOn (*h.editor, controls.close);
    // The close takes effect on the click itself, and the request still finishes at the server
    // within 10000 ms.
    EXPECT_EQ (dialogsOf (*h.editor), 0) << "closed on the click, without waiting for the send";
    EXPECT_TRUE (kv3dialogs::pumpUntil ([&server] { return server.closed(); }, 10000)) << "the send went on";
}

//==============================================================================
/** The system's network library made unloadable for the child process that runs the test below. */
constexpr const char* hiddenLibraryVariable = "KV3_NETWORK_LIBRARY_HIDDEN";

TEST_F (EditorFeedback, WithoutTheNetworkLibrarySendingSaysItIsImpossibleHereAndKeepsTheDraft)
{
    std::string output;
    // Creating a mount namespace needs rights the machine may not grant. A trial run decides
    // whether to skip before any real work.
    if (kv3service::runCommand ({ "/usr/bin/env", "unshare", "--mount", "true" }, output) != 0)
        GTEST_SKIP() << "no private mount namespace on this machine (needs root): " << output;

    // In a private mount namespace every libcurl file the loader knows is covered by an empty one.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // Reruns this program inside a private mount namespace. Every libcurl path listed by ldconfig
    // is bind-mounted over with /dev/null, and any failed mount exits 1 before the test runs.
    // "hide" becomes $0 for sh, so the program path and the filter arrive as "$@". The variable
    // tells the child its case should run.
    const auto code = kv3service::runCommand (
        { "/usr/bin/env", "unshare", "--mount", "sh", "-c",
          "for f in $(/sbin/ldconfig -p | sed -n 's/.*libcurl.* => //p'); do mount --bind /dev/null \"$(readlink -f \"$f\")\" || exit 1; done"
          " && exec \"$@\"",
          "hide", self, "--gtest_filter=NetworkLibraryHidden.*" },
        output, { std::string (hiddenLibraryVariable) + "=1" });
    // In the sanitizer builds the linker keeps the network library as a dependency of the test program
    // itself, so there the child cannot even start without it; the plain build, which loads it only on a
    // send as the plug-in does, runs the test.
    if (code != 0 && output.find ("error while loading shared libraries") != std::string::npos)
        GTEST_SKIP() << "this build loads the network library at start: " << output;

    // Exit code 0 and one passed test, with nothing skipped, show the child really ran its case
    // rather than skipping it.
    EXPECT_EQ (code, 0) << output;
    EXPECT_THAT (output, testing::HasSubstr ("[  PASSED  ] 1 test"));
    EXPECT_THAT (output, testing::Not (testing::HasSubstr ("SKIPPED")));
}

/** The half of the test above that runs inside the child process. */
struct NetworkLibraryHidden : EditorFeedback
{
};

TEST_F (NetworkLibraryHidden, SendThroughTheDialog)
{
    // In an ordinary run the variable is unset, so this half only runs as the child launched
    // above.
    if (std::getenv (hiddenLibraryVariable) == nullptr)
        GTEST_SKIP() << "runs only inside EditorFeedback.WithoutTheNetworkLibrary...";
    // Checks that the library is really gone before judging the dialog's reaction to it.
    ASSERT_FALSE (FeedbackClient::canConnectOnThisSystem()) << "the library is still there";

    EXPECT_EQ (sendReport ("a draft to keep"), "Could not send: not possible on this system (its network library is missing)");
    auto& dialog = *openDialogOf (*h.editor);
    // As with any other failure, the draft is kept and Send is enabled again.
    EXPECT_EQ (kv3dialogs::find<juce::TextEditor> (dialog, "message").getText(), "a draft to keep");
    EXPECT_TRUE (kv3dialogs::find<juce::TextButton> (dialog, "send").isEnabled());
}
} // namespace

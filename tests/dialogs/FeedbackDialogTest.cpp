// The feedback dialog's rules, driven by clicks and key presses on a dialog of the window's size.
#include "DialogHarness.h"
#include "net/FeedbackSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using kv3dialogs::clickAt;
using kv3dialogs::clickOn;
using kv3dialogs::type;

// One recorded call of onSend: the category string and the message the dialog passed.
struct SentReport
{
    juce::String category, message;
};

// Runs a standalone dialog whose callbacks only record sends, close requests and opened URLs, so
// each test checks what the dialog asks for without a network or a window.
struct FeedbackDialog : testing::Test
{
    KV3FeedbackDialog dialog;
    // Declared after the dialog, so it is built once the dialog and its children exist.
    kv3dialogs::DialogControls controls { dialog };
    std::vector<SentReport> sent;
    int closeRequests = 0;
    std::vector<juce::String> opened;

    void SetUp() override
    {
        // 982 by 520 is the window size; panelBounds turns it into the panel checked in the layout
        // test.
        dialog.setBounds (0, 0, 982, 520);
        dialog.setVisible (true); // as shown by its window, so that clicks find what lies under them
        dialog.onSend = [this] (const juce::String& category, const juce::String& message) { sent.push_back ({ category, message }); };
        dialog.onClose = [this] { ++closeRequests; };
        dialog.openInBrowser = [this] (const juce::String& url) { opened.push_back (url); };
    }

    /** Types into the text box and lets its change notification arrive. */
    void typeMessage (const juce::String& text)
    {
        type (controls.message, text);
        kv3dialogs::flushMessages();
    }
};

TEST_F (FeedbackDialog, LaysOutThePanelAndItsControlsAtTheWindowSize)
{
    // The 470 by 370 panel is centred: (982 - 470) / 2 = 256 and (520 - 370) / 2 = 75.
    EXPECT_EQ (KV3FeedbackDialog::panelBounds (982, 520), juce::Rectangle<int> (256, 75, 470, 370));
    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
        { &controls.categoryLabel, { 272, 131, 70, 28 } },
        { &controls.category, { 342, 131, 200, 28 } },
        { &controls.message, { 272, 167, 438, 152 } },
        { &controls.homepage, { 272, 365, 124, 26 } },
        { &controls.chat, { 404, 365, 110, 26 } },
        { &controls.close, { 534, 399, 84, 30 } },
        { &controls.send, { 626, 399, 84, 30 } },
        { &controls.status, { 272, 399, 252, 30 } },
    };
    for (const auto& [control, bounds] : expected)
        EXPECT_EQ (control->getBounds(), bounds) << control->getName();
}

TEST_F (FeedbackDialog, ShrinksInASmallWindowAndTheTextBoxLosesHeightFirst)
{
    // In a 500 by 400 window the panel keeps a 20 pixel margin: 500 - 40 = 460 and 400 - 40 = 360.
    // Buttons and the combo box keep their heights, while the text box drops from 152 to 142.
    dialog.setBounds (0, 0, 500, 400);
    EXPECT_EQ (KV3FeedbackDialog::panelBounds (500, 400), juce::Rectangle<int> (20, 20, 460, 360));
    EXPECT_EQ (controls.message.getBounds(), juce::Rectangle<int> (36, 112, 428, 142));
    EXPECT_EQ (controls.send.getHeight(), 30);
    EXPECT_EQ (controls.homepage.getHeight(), 26);
    EXPECT_EQ (controls.category.getHeight(), 28);
}

TEST_F (FeedbackDialog, StartsWithFeatureRequestSelectedAnEmptyStatusAndSendDisabled)
{
    // Item 1 is selected at the start. The item indices below count from 0, so 1 and 2 are the
    // second and third entries.
    EXPECT_EQ (controls.category.getText(), "Feature request");
    EXPECT_EQ (controls.category.getNumItems(), 3);
    EXPECT_EQ (controls.category.getItemText (1), "Bug report");
    EXPECT_EQ (controls.category.getItemText (2), "Other");
    EXPECT_FALSE (controls.send.isEnabled());
    EXPECT_EQ (controls.send.getButtonText(), "Send");
    EXPECT_TRUE (controls.statusText().isEmpty());
    EXPECT_EQ (controls.message.getTextToShowWhenEmpty(), "Tell us your feedback or describe a bug (max 4000 chars)");
    EXPECT_TRUE (controls.message.isMultiLine());
    EXPECT_TRUE (controls.message.getReturnKeyStartsNewLine());
}

TEST_F (FeedbackDialog, SendIsEnabledOnlyForTextThatIsNotBlank)
{
    // The text is only spaces and line breaks. Return inserts a newline instead of acting on the
    // dialog.
    typeMessage ("  \n \n  ");
    EXPECT_EQ (controls.message.getText(), "  \n \n  ") << "Return breaks the line";
    EXPECT_FALSE (controls.send.isEnabled());
    clickOn (dialog, controls.send);
    controls.send.triggerClick(); // even a click that reaches the button sends nothing
    kv3dialogs::flushMessages();
    EXPECT_TRUE (sent.empty());

    typeMessage ("x");
    EXPECT_TRUE (controls.send.isEnabled());
    // Backspace removes the only non-blank character, so Send turns off again.
    controls.message.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    kv3dialogs::flushMessages();
    EXPECT_FALSE (controls.send.isEnabled());
}

TEST_F (FeedbackDialog, SendPassesTheTrimmedTextAndDisablesItselfSoASecondClickSendsNothing)
{
    typeMessage ("\n  The pivot knob jumps  \n");
    clickOn (dialog, controls.send);
    // This second click lands on the Send button, which the first click already disabled.
    clickOn (dialog, controls.send);
    kv3dialogs::flushMessages();

    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].message, "The pivot knob jumps");
    // Nothing was selected, so the default item 1 is sent as "feature".
    EXPECT_EQ (sent[0].category, "feature");
    EXPECT_FALSE (controls.send.isEnabled());
    EXPECT_EQ (controls.send.getButtonText(), "Sending...");
    EXPECT_TRUE (controls.statusText().isEmpty());

    typeMessage (" more"); // the text stays editable while sending, Send stays off
    EXPECT_FALSE (controls.send.isEnabled());
    EXPECT_TRUE (controls.message.isEnabled());
}

TEST_F (FeedbackDialog, SendsTheCategoryOfTheSelectedItem)
{
    // Item 0 means nothing is selected, and it falls back to "other" like item 3.
    const std::pair<int, const char*> cases[] = { { 1, "feature" }, { 2, "bug" }, { 3, "other" }, { 0, "other" } };
    for (const auto& [itemId, category] : cases)
    {
        // A fresh dialog for each case, so Send left disabled by the previous case cannot block
        // this one.
        KV3FeedbackDialog fresh;
        kv3dialogs::DialogControls c (fresh);
        juce::String sentCategory;
        fresh.onSend = [&sentCategory] (const juce::String& cat, const juce::String&) { sentCategory = cat; };
        c.category.setSelectedId (itemId, juce::sendNotificationSync);
        type (c.message, "text");
        c.send.triggerClick();
        kv3dialogs::flushMessages();
        EXPECT_EQ (sentCategory, category) << "item " << itemId;
    }
}

TEST_F (FeedbackDialog, AcceptsAtMost4000CharactersTypedOrPasted)
{
    // pasting inserts at the caret through the same filter as typing
    controls.message.insertTextAtCaret (juce::String::repeatedString ("a", 5000));
    EXPECT_EQ (controls.message.getTotalNumChars(), KV3FeedbackDialog::maxMessageLength);
    // With the box full, the typed keys are dropped.
    type (controls.message, "bc");
    EXPECT_EQ (controls.message.getTotalNumChars(), 4000);

    // Replacing the 10 selected characters leaves room for exactly 10. The 23-character insertion
    // is cut to its first 10, and the text then goes on with the remaining "a" characters.
    controls.message.setHighlightedRegion ({ 0, 10 }); // replacing a selection frees its room
    controls.message.insertTextAtCaret (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8") + juce::String::repeatedString ("z", 20));
    EXPECT_EQ (controls.message.getTotalNumChars(), 4000);
    EXPECT_TRUE (controls.message.getText().startsWith (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8zzzzzzza"))) << "any characters, counted as characters";
}

TEST_F (FeedbackDialog, ShowsSuccessClearsTheTextAndKeepsSendOffUntilTheNextText)
{
    typeMessage ("Works great");
    clickOn (dialog, controls.send);
    // showOutcome stands in for the client's reply and is called directly.
    dialog.showOutcome ({ true, "received" });
    kv3dialogs::flushMessages();

    EXPECT_EQ (controls.statusText(), "Feedback sent. Thank you!");
    EXPECT_EQ (controls.statusColour(), juce::Colour (0xFF8FE9FFu));
    EXPECT_TRUE (controls.message.isEmpty());
    EXPECT_FALSE (controls.send.isEnabled());
    EXPECT_EQ (controls.send.getButtonText(), "Send");
    // Command-Z after the clear leaves the box empty, so undo cannot bring the sent text back.
    controls.message.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (controls.message.isEmpty()) << "nothing to undo back";

    typeMessage ("Again");
    EXPECT_TRUE (controls.send.isEnabled());
}

TEST_F (FeedbackDialog, ShowsTheReasonOfAFailureAndKeepsTheTextForAnotherTry)
{
    // Known codes map to fixed wording. An unknown code is shown as it is after the prefix, and an
    // empty code reads "unknown error".
    const std::pair<const char*, const char*> cases[] = {
        { "network_unreachable", "Could not send: no connection" },
        { "bad_signature", "Could not send: verification failed" },
        { "rate_limited", "Could not send: rate limited, try later" },
        { "invalid_request", "Could not send: refused by the service" },
        { "Server is full", "Could not send: Server is full" },
        { "", "Could not send: unknown error" },
    };
    typeMessage ("Crash on load");
    // Each failure re-enables Send, so the same draft goes out once per case, and sent.size()
    // equals the number of cases.
    for (const auto& [code, text] : cases)
    {
        clickOn (dialog, controls.send);
        EXPECT_FALSE (controls.send.isEnabled());
        dialog.showOutcome ({ false, code });
        EXPECT_EQ (controls.statusText(), text);
        EXPECT_EQ (controls.statusColour(), juce::Colour (0xFFFF8F8Au));
        EXPECT_EQ (controls.message.getText(), "Crash on load");
        EXPECT_TRUE (controls.send.isEnabled());
        EXPECT_EQ (controls.send.getButtonText(), "Send");
    }
    EXPECT_EQ (sent.size(), std::size (cases));
}

TEST_F (FeedbackDialog, ClosesOnTheCloseButtonOnEscapeAndOnClicksOutsideThePanelOnly)
{
    // All points lie inside the 470 by 370 panel at (256, 75), including its first pixel and its
    // last one at 256 + 469 = 725 and 75 + 369 = 444.
    const juce::Point<int> onPanelFreeSpace[] = { { 600, 145 }, { 700, 90 }, { 256, 75 }, { 725, 444 }, { 600, 380 } };
    for (auto p : onPanelFreeSpace)
        clickAt (dialog, p);
    EXPECT_EQ (closeRequests, 0);
    for (auto* control : std::initializer_list<juce::Component*> { &controls.message, &controls.categoryLabel, &controls.status })
        clickOn (dialog, *control);
    EXPECT_EQ (closeRequests, 0);
    // Return, a letter and Tab sent to the dialog itself do not close it.
    for (auto key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::tabKey) })
        dialog.keyPressed (key);
    EXPECT_EQ (closeRequests, 0) << "only Escape closes the dialog";

    // Each point lies just past one edge of the panel (255, 726, 74, 445), plus one point far off
    // near the corner.
    const juce::Point<int> outside[] = { { 255, 200 }, { 726, 200 }, { 400, 74 }, { 400, 445 }, { 5, 5 } };
    for (auto p : outside)
        clickAt (dialog, p);
    EXPECT_EQ (closeRequests, (int) std::size (outside));
    clickOn (dialog, controls.close);
    EXPECT_EQ (closeRequests, (int) std::size (outside) + 1);
    dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (closeRequests, (int) std::size (outside) + 2);
}

TEST_F (FeedbackDialog, LinkButtonsOpenTheMakersPagesAndChangeNothingElse)
{
    typeMessage ("draft");
    clickOn (dialog, controls.homepage);
    clickOn (dialog, controls.chat);
    // Each link goes through openInBrowser, in click order, and touches neither the draft nor the
    // callbacks for sending and closing.
    EXPECT_THAT (opened, testing::ElementsAre (kv3::homepageUrl(), kv3::chatInviteUrl()));
    EXPECT_TRUE (kv3::homepageUrl().startsWith ("https://"));
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (closeRequests, 0);
    EXPECT_EQ (controls.message.getText(), "draft");
}
} // namespace

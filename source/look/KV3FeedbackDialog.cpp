/*
 * Builds the feedback panel's controls, lays them out inside a centred panel and tracks one send
 * at a time through the sending flag. The constructor's setUp steps configure each control and
 * wire its callbacks before addControls shows them. resized and paint both derive the panel from
 * panelBounds, and resized also records infoArea for paint's notice line. Send runs sendClicked,
 * which hands the category and trimmed text to onSend and locks the button until the host answers
 * through showOutcome. Close, Escape and a click outside the panel all go through close, which
 * only calls onClose.
 */
#include "look/KV3FeedbackDialog.h"

#include "look/Fonts.h"
#include "net/FeedbackSettings.h"

namespace
{
const juce::Colour fieldBackground { 0xFF101216 };
const juce::Colour border { 0xFF3A3D43 };
const juce::Colour primaryText { 0xFFC9CCD1 };
const juce::Colour secondaryText { 0xFFA5A3A8 };
const juce::Colour dimText { 0xFF70747A };
const juce::Colour accent { 0xFF00D4FF };
const juce::Colour lightAccent { 0xFF8FE9FF };
const juce::Colour deepTeal { 0xFF0E4F5E };
const juce::Colour linkButton { 0xFF26292F };
const juce::Colour titleText { 0xFFE6E8EA };

// The panel is at most 470 x 370 and keeps 20 pixels from each dialog edge; content sits 16 pixels
// inside the panel, below a 40-pixel title strip, with 8 pixels between rows.
constexpr int maxPanelWidth = 470, maxPanelHeight = 370, outerMargin = 20;
constexpr int contentInset = 16, titleHeight = 40, gap = 8;

void setButtonColours (juce::TextButton& button, juce::Colour fill, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
}
} // namespace

KV3FeedbackDialog::KV3FeedbackDialog()
{
    setUpCategory();
    setUpMessageEditor();
    setUpButtons();
    setUpStatusLine();
    addControls();
}

KV3FeedbackDialog::~KV3FeedbackDialog()
{
    if (sending && onCancelSend)
        onCancelSend();
}

//==============================================================================
void KV3FeedbackDialog::setUpCategory()
{
    categoryLabel.setName ("categoryLabel");
    categoryLabel.setText ("Category", juce::dontSendNotification);
    categoryLabel.setFont (getRegularFont (12.0f));
    categoryLabel.setColour (juce::Label::textColourId, secondaryText);

    categoryBox.setName ("category");
    categoryBox.addItem ("Feature request", 1);
    categoryBox.addItem ("Bug report", 2);
    categoryBox.addItem ("Other", 3);
    // Item IDs 1 to 3 are what categoryFor turns into the sent category text, so their numbers
    // must stay in step with it.
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    categoryBox.setColour (juce::ComboBox::backgroundColourId, fieldBackground);
    categoryBox.setColour (juce::ComboBox::outlineColourId, border);
    categoryBox.setColour (juce::ComboBox::textColourId, primaryText);
    categoryBox.setColour (juce::ComboBox::arrowColourId, lightAccent);
}

void KV3FeedbackDialog::setUpMessageEditor()
{
    messageEditor.setName ("message");
    messageEditor.setMultiLine (true, true);
    // Return inserts a line break in the message instead of reaching the dialog.
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setFont (getRegularFont (13.0f));
    messageEditor.setTextToShowWhenEmpty ("Tell us your feedback or describe a bug (max 4000 chars)", dimText);
    messageEditor.setInputRestrictions (maxMessageLength); // typed and pasted text alike
    messageEditor.setColour (juce::TextEditor::backgroundColourId, fieldBackground);
    messageEditor.setColour (juce::TextEditor::outlineColourId, border);
    messageEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    messageEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFFu));
    messageEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x5500D4FFu));
    messageEditor.setColour (juce::CaretComponent::caretColourId, accent);
    // Send's enabled state is rechecked on every edit, so text made only of spaces leaves it
    // disabled.
    messageEditor.onTextChange = [this] { updateSendButton(); };
    messageEditor.onEscapeKey = [this] { close(); }; // the text box keeps Escape from its parents
}

void KV3FeedbackDialog::setUpButtons()
{
    homepageButton.setName ("homepage");
    homepageButton.setButtonText ("Visit Homepage");
    setButtonColours (homepageButton, linkButton, primaryText);
    homepageButton.onClick = [this] { openInBrowser (kv3::homepageUrl()); };

    chatButton.setName ("chat");
    chatButton.setButtonText ("Join Discord");
    setButtonColours (chatButton, linkButton, primaryText);
    chatButton.onClick = [this] { openInBrowser (kv3::chatInviteUrl()); };

    sendButton.setName ("send");
    sendButton.setButtonText ("Send");
    setButtonColours (sendButton, deepTeal, lightAccent);
    // Starts disabled because the text box starts empty; updateSendButton turns it on once there
    // is non-blank text.
    sendButton.setEnabled (false);
    sendButton.onClick = [this] { sendClicked(); };

    closeButton.setName ("close");
    closeButton.setButtonText ("Close");
    setButtonColours (closeButton, linkButton, primaryText);
    closeButton.onClick = [this] { close(); };
}

void KV3FeedbackDialog::setUpStatusLine()
{
    statusLabel.setName ("status");
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setFont (getRegularFont (12.0f));
}

void KV3FeedbackDialog::addControls()
{
    // The controls become children of the dialog, drawn over the panel that paint draws.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &categoryLabel, &categoryBox, &messageEditor, &homepageButton,
                                                                         &chatButton, &sendButton, &closeButton, &statusLabel })
        addAndMakeVisible (c);
}

//==============================================================================
juce::Rectangle<int> KV3FeedbackDialog::panelBounds (int width, int height)
{
    // Each side is the dialog size less both margins, capped at its maximum and never negative,
    // then centred. Example: an 800 x 300 dialog gives pw = min(760, 470) = 470 and ph = min(260,
    // 370) = 260, placed at (165, 20).
    const int pw = juce::jmax (0, juce::jmin (width - 2 * outerMargin, maxPanelWidth));
    const int ph = juce::jmax (0, juce::jmin (height - 2 * outerMargin, maxPanelHeight));
    return { width / 2 - pw / 2, height / 2 - ph / 2, pw, ph };
}

juce::String KV3FeedbackDialog::categoryFor (int itemId)
{
    // Any ID other than 1 or 2, including 0 when nothing is selected, maps to "other".
    return itemId == 1 ? "feature" : itemId == 2 ? "bug" : "other";
}

void KV3FeedbackDialog::resized()
{
    auto content = panelBounds (getWidth(), getHeight()).reduced (contentInset);
    // The fixed rows are taken first, the lower ones from the bottom up and the category row from
    // the top, leaving the middle for the editor.
    content.removeFromTop (titleHeight);

    auto bottomRow = content.removeFromBottom (30);
    sendButton.setBounds (bottomRow.removeFromRight (84));
    bottomRow.removeFromRight (gap);
    closeButton.setBounds (bottomRow.removeFromRight (84));
    // The status text takes what remains of the bottom row to the left of Close, keeping 10 pixels
    // clear of it.
    statusLabel.setBounds (bottomRow.withTrimmedRight (10));

    content.removeFromBottom (gap);
    auto linkRow = content.removeFromBottom (26);
    homepageButton.setBounds (linkRow.removeFromLeft (124));
    linkRow.removeFromLeft (gap);
    chatButton.setBounds (linkRow.removeFromLeft (110));

    content.removeFromBottom (gap);
    // Kept for paint, which draws the notice line here, so paint relies on resized having run.
    infoArea = content.removeFromBottom (30);
    content.removeFromBottom (gap);

    auto categoryRow = content.removeFromTop (28);
    categoryLabel.setBounds (categoryRow.removeFromLeft (70));
    categoryBox.setBounds (categoryRow.removeFromLeft (200));
    content.removeFromTop (gap);
    messageEditor.setBounds (content); // the first to lose height when the window is small
}

void KV3FeedbackDialog::paint (juce::Graphics& g)
{
    const auto panel = panelBounds (getWidth(), getHeight());
    drawDialogPanel (g, panel);

    g.setColour (titleText);
    g.setFont (getBoldFont (16.0f));
    // The title fills the 40-pixel strip at the panel's top, cut to the panel's height when the
    // panel is shorter.
    g.drawText ("Send feedback to FERX AUDIO",
                juce::Rectangle<int> (panel.getX() + contentInset, panel.getY(), juce::jmax (0, panel.getWidth() - 2 * contentInset),
                                      juce::jmin (panel.getHeight(), titleHeight)),
                juce::Justification::centredLeft, false);

    g.setColour (dimText);
    g.setFont (getRegularFont (10.5f));
    // The notice carries the plug-in's build version string and may wrap to two lines inside
    // infoArea.
    g.drawFittedText (juce::String ("KV-3 v") + JucePlugin_VersionString + ", your OS and DAW name will be sent with your message.",
                      infoArea, juce::Justification::centredLeft, 2);
}

//==============================================================================
void KV3FeedbackDialog::mouseDown (const juce::MouseEvent& e)
{
    // clicks on controls go to the controls; here only the panel's free space and the dimmed area arrive
    if (! panelBounds (getWidth(), getHeight()).contains (e.x, e.y))
        close();
}

bool KV3FeedbackDialog::keyPressed (const juce::KeyPress& key)
{
    // Only Escape is handled; returning false lets other keys travel on to the parent components.
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

void KV3FeedbackDialog::close()
{
    // the host deletes this dialog inside onClose: nothing may touch the dialog after the call
    if (onClose)
        onClose();
}

void KV3FeedbackDialog::visibilityChanged()
{
    // Focus is tried on both visibility and parent changes, since either may be the change after
    // which the dialog is first on screen.
    focusTextBoxIfShowing();
}

void KV3FeedbackDialog::parentHierarchyChanged()
{
    focusTextBoxIfShowing();
}

void KV3FeedbackDialog::focusTextBoxIfShowing()
{
    // so that the user can type at once; a dialog not on screen yet takes it when it gets there
    if (isShowing() && ! messageEditor.hasKeyboardFocus (false))
        messageEditor.grabKeyboardFocus();
}

bool KV3FeedbackDialog::hasText() const
{
    // Whitespace-only text counts as empty, matching the trim that sendClicked applies before
    // sending.
    return messageEditor.getText().trim().isNotEmpty();
}

void KV3FeedbackDialog::updateSendButton()
{
    sendButton.setEnabled (! sending && hasText());
}

void KV3FeedbackDialog::sendClicked()
{
    // A click does nothing without an onSend handler or while a send runs, and blank text is
    // refused here whatever the button's state.
    if (! onSend || sending)
        return;
    const auto text = messageEditor.getText().trim();
    if (text.isEmpty())
        return;

    // Set before onSend runs, so a showOutcome called from inside onSend finds the sending state
    // and resets it.
    sending = true;
    sendButton.setEnabled (false);
    sendButton.setButtonText ("Sending...");
    // Clears the line from an earlier outcome; the colour has no effect on empty text.
    setStatus ({}, successColour);
    onSend (categoryFor (categoryBox.getSelectedId()), text);
}

void KV3FeedbackDialog::showOutcome (const kv3::FeedbackClient::Result& result)
{
    sending = false;
    sendButton.setButtonText ("Send");
    if (result.ok)
    {
        setStatus (sentText, successColour);
        messageEditor.clear(); // text and undo history
        // Disabled directly because the box is now empty; the next edit enables it again through
        // updateSendButton.
        sendButton.setEnabled (false);
        return;
    }
    // On failure the text stays for another try, and Send goes back to whatever the text allows.
    setStatus (failedPrefix + kv3::FeedbackClient::describeError (result.message), failureColour);
    updateSendButton();
}

void KV3FeedbackDialog::setStatus (const juce::String& text, juce::uint32 colour)
{
    // The colour comes as a packed ARGB value, as in successColour and failureColour.
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (colour));
    statusLabel.setText (text, juce::dontSendNotification);
}

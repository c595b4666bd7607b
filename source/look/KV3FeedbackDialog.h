#pragma once

#include "look/KV3DialogBase.h"
#include "net/FeedbackClient.h"

#include <functional>

/** The feedback dialog: a category, a text of at most 4000 characters, Send and Close, and two buttons
    that open the maker's web pages. It only collects the report and shows how sending went; the window
    that hosts it does the sending (onSend) and the closing (onClose). At most one send per dialog runs
    at a time: Send stays disabled from its click until showOutcome. The text box takes the keyboard
    focus when the dialog opens; Escape closes it, like Close, stopping a send in progress. */
class KV3FeedbackDialog : public KV3DialogBase
{
public:
    KV3FeedbackDialog();
    ~KV3FeedbackDialog() override;

    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Shows the outcome of the send started by the last click on Send. */
    void showOutcome (const kv3::FeedbackClient::Result&);

    /** The panel's place in a dialog of the given size: 470 x 370 at most, 20 pixels from each edge. */
    static juce::Rectangle<int> panelBounds (int width, int height);

    /** The category text sent for a category item ID: "feature", "bug" or "other". */
    static juce::String categoryFor (int itemId);

    static constexpr int maxMessageLength = 4000;
    static constexpr const char* sentText = "Feedback sent. Thank you!";
    static constexpr const char* failedPrefix = "Could not send: ";
    static constexpr juce::uint32 successColour = 0xFF8FE9FFu;
    static constexpr juce::uint32 failureColour = 0xFFFF8F8Au;

    std::function<void (const juce::String& category, const juce::String& message)> onSend;
    std::function<void()> onClose;
    /** Stops the send in progress; set by whoever started it (in onSend). A dialog that goes away
        while sending calls it: nobody would see the outcome. */
    std::function<void()> onCancelSend;

    /** Opens an address in the system's default browser; tests replace it to see the address only. */
    std::function<void (const juce::String& url)> openInBrowser = [] (const juce::String& url)
    { juce::URL (url).launchInDefaultBrowser(); };

private:
    juce::Label categoryLabel, statusLabel;
    juce::ComboBox categoryBox;
    juce::TextEditor messageEditor;
    juce::TextButton homepageButton, chatButton, sendButton, closeButton;
    juce::Rectangle<int> infoArea;
    bool sending = false;

    void setUpCategory();
    void setUpMessageEditor();
    void setUpButtons();
    void setUpStatusLine();
    void addControls();
    void sendClicked();
    void updateSendButton();
    bool hasText() const;
    void setStatus (const juce::String& text, juce::uint32 colour);
    void close();
    void focusTextBoxIfShowing();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3FeedbackDialog)
};

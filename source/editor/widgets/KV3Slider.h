#pragma once

#include "OwnedPopupMenu.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The typed-value entry that opens above a knob: a small speech bubble holding one text field. */
class InlineValueBubble : public juce::Component
{
public:
    InlineValueBubble();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor editor;

    static constexpr int height = 28;
    static constexpr int minWidth = 34;
    static constexpr int maxWidth = 90;

    /** Width of a bubble showing this text: its width in the entry font plus a margin, kept within
        minWidth..maxWidth. */
    static int widthForText (const juce::String& text);
};

/** The rotary knob of every continuous control: round hit area, Shift for fine dragging, Ctrl-click
    and Alt-click reset, a right-click value menu, per-parameter value text and a typed entry that opens
    on double click. All value changes go through setValue, so a slider attachment passes them on.
    A disabled knob takes none of them: no click, menu, typed entry, paste, wheel or key changes it. */
class KV3Slider : public juce::Slider
{
public:
    /** Watches every click in the window while the typed entry is open; any click outside the bubble
        commits the entry. */
    class OutsideClickCatcher : public juce::MouseListener
    {
    public:
        std::function<juce::Component*()> getBubble;
        std::function<void()> onOutsideClick;

        void mouseDown (const juce::MouseEvent&) override;
    };

    KV3Slider();
    ~KV3Slider() override;

    void setDefaultValue (double newDefault) noexcept { defaultValue = newDefault; }
    double getDefaultValue() const noexcept { return defaultValue; }

    /** Opens the typed entry above the knob (does nothing when it is already open). */
    void showValueEditor();
    /** Closes the typed entry; with apply, a non-empty text becomes the knob's value. */
    void closeValueEditor (bool apply);

    InlineValueBubble* getValueBubble() const noexcept { return valueBubble.get(); }
    bool isFineDragActive() const noexcept { return fineDragActive; }

    enum ValueMenuItem
    {
        resetItem = 1,
        copyItem = 2,
        pasteItem = 3,
        typeItem = 4
    };
    juce::PopupMenu createValueMenu() const;
    void handleValueMenuResult (int itemId);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool hitTest (int x, int y) override;
    juce::String getTextFromValue (double value) override;

    static constexpr int normalDragPixels = 250;
    static constexpr int fineDragFactor = 4;

private:
    void showValueMenu();
    void setFineDrag (bool shouldBeFine);
    void reanchorDrag (juce::Point<float> dragStart);
    void setValueFromText (const juce::String& text);
    void setValueAsOneGesture (double value);
    juce::String textForTypedEntry();
    void placeBubble (juce::Component& host);
    void listenForOutsideClicks (juce::Component& host);
    void discardValueEditor();

    std::unique_ptr<InlineValueBubble> valueBubble;
    std::unique_ptr<OutsideClickCatcher> outsideClickCatcher;
    juce::Component::SafePointer<juce::Component> bubbleHost;
    double defaultValue = 0.0;
    bool fineDragActive = false;
    int savedDragPixels = normalDragPixels;
    double dragStartProportion = 0.0;
    float dragOffset = 0.0f;
    juce::Point<float> lastDragPosition;
    OwnedPopupMenu valueMenuWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV3Slider)
};

/** An invisible tooltip area over the caption the background artwork prints under a knob. */
class KnobLabel : public juce::Component, public juce::SettableTooltipClient
{
public:
    KnobLabel (KV3Slider& knob, int centreLineY, const juce::String& tooltip);

    /** Places the label over its knob's caption (in the parent's coordinates); does nothing once
        the knob is gone. */
    void placeUnderKnob();

    static constexpr int width = 90;
    static constexpr int height = 16;
    /** Bounds for a knob with the given bounds and caption centre line (0 or less: just below it). */
    static juce::Rectangle<int> boundsFor (juce::Rectangle<int> knobBounds, int centreLineY);

    juce::Component::SafePointer<KV3Slider> target;
    int centreY = 0;
};

/** Prepares a knob of the window: adds it to the editor, rotary style without text box, the drag
    popup, the parameter's ID as name and its default as the reset target. The suffix is the unit
    appended to the value text (" Hz", " dB", ...; empty for none). */
void setupKnob (juce::Component& editor, juce::AudioProcessorValueTreeState& parameters, KV3Slider& knob,
                const juce::String& parameterId, const juce::String& suffix = {});

/** Adds an invisible caption tooltip for a knob to the editor and to the editor's list of them.
    Call KnobLabel::placeUnderKnob on each from the editor's resized. */
KnobLabel& addKnobLabel (juce::Component& editor, juce::OwnedArray<KnobLabel>& knobLabels, KV3Slider& knob,
                         int centreY, const juce::String& tooltip);

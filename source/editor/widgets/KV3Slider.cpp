/*
 * Implements the rotary knob and its helpers: drag, click and key handling with a Shift fine mode,
 * a right-click value menu, and a typed entry shown in a bubble above the knob. A double click or
 * the menu's "Type Value..." calls showValueEditor, which adds the bubble to the nearest
 * transformed ancestor and installs an OutsideClickCatcher on that ancestor. Return, focus loss or
 * an outside click calls closeValueEditor(true), Escape calls closeValueEditor(false).
 * closeValueEditor tears the entry down through discardValueEditor before parsing the text. Reset,
 * paste and typed values all go through setValueAsOneGesture. setupKnob names each knob after its
 * parameter ID, and getTextFromValue picks its number format by that name.
 */
#include "editor/widgets/KV3Slider.h"

#include "look/Fonts.h"

#include <cmath>

namespace
{
const juce::Colour bubbleFill { 0xFF17181C };
const juce::Colour bubbleOutline { 0xFF4A4A4A };

// Used both for the text field and for measuring text in widthForText, so the measured width
// matches what is drawn.
constexpr float entryFontHeight = 13.0f;
// Pixels at the bottom of the bubble taken by the arrow, which points down at the knob.
constexpr int bubbleArrowHeight = 6;

// Matches parameter IDs, which setupKnob sets as the knob's name; these knobs show their value
// rounded to a whole number.
bool showsWholeNumbers (const juce::String& name)
{
    return name == "pivot" || name == "hpf_freq" || name == "gravity" || name == "dyn_thresh";
}

bool showsOneDecimal (const juce::String& name)
{
    return name == "slope" || name == "sc_ratio" || name == "gain" || name == "volume";
}

/** The widest ancestor drawn at the knob's own scale: up through the parents until one that carries
    a transform (a scaled window face), so the bubble appears at the knob's size on screen. */
juce::Component* bubbleHostFor (juce::Component& knob)
{
    // Starts at the parent so the bubble is never a child of the knob itself; a knob without a
    // parent hosts its own bubble.
    auto* host = knob.getParentComponent() != nullptr ? knob.getParentComponent() : &knob;
    // Stops at the first transformed ancestor or at the top of the hierarchy, whichever comes
    // first.
    while (! host->isTransformed() && host->getParentComponent() != nullptr)
        host = host->getParentComponent();
    return host;
}

int bubbleBodyHeight (int bubbleHeight)
{
    // For the 28 px bubble: 28 - 6 arrow - 2 for the outline gives a 20 px body; the result never
    // drops below 0.
    return juce::jmax (juce::jmax (bubbleHeight - bubbleArrowHeight, 0) - 2, 0);
}
} // namespace

//==============================================================================
InlineValueBubble::InlineValueBubble()
{
    // No length limit; only digits, point and minus can be typed, so the unit suffix has to be
    // stripped before the text is shown (see textForTypedEntry).
    editor.setInputRestrictions (0, "0123456789.-");
    editor.setJustification (juce::Justification::centred);
    editor.setFont (getRegularFont (entryFontHeight));
    editor.applyFontToAllText (getRegularFont (entryFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x5500D4FF));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFF00D4FF));
    editor.setBorder (juce::BorderSize<int> (0));
    addAndMakeVisible (editor);
}

int InlineValueBubble::widthForText (const juce::String& text)
{
    // A 50 px text gives 70; a 10 px text is raised to 34 and a 80 px text is held at 90.
    const auto textWidth = juce::roundToInt (getRegularFont (entryFontHeight).getStringWidthFloat (text));
    return juce::jlimit (minWidth, maxWidth, textWidth + 20);
}

void InlineValueBubble::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Inset by 1 px so the 1 px outline stays inside the component; the body leaves the bottom
    // rows free for the arrow.
    const juce::Rectangle<float> body (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), (float) bubbleBodyHeight (getHeight()));

    juce::Path bubble;
    // The arrow tip sits at the bottom centre, one pixel above the edge; corners are rounded by 4
    // and the arrow base is 8 wide.
    bubble.addBubble (body, { 0.0f, 0.0f, w, h }, { w / 2.0f, h - 1.0f }, 4.0f, 8.0f);
    g.setColour (bubbleFill);
    g.fillPath (bubble);
    g.setColour (bubbleOutline);
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

void InlineValueBubble::resized()
{
    // Same height as the drawn body, inset 6 px at each side so the text stays clear of the
    // rounded corners.
    editor.setBounds (6, 1, juce::jmax (getWidth() - 12, 0), bubbleBodyHeight (getHeight()));
}

//==============================================================================
void KV3Slider::OutsideClickCatcher::mouseDown (const juce::MouseEvent& e)
{
    // With no getBubble callback set, or no open bubble, a click does nothing.
    auto* bubble = getBubble != nullptr ? getBubble() : nullptr;
    if (bubble == nullptr)
        return;

    // The catcher hears clicks on every descendant of the host, so walking up the parents tells a
    // click on the bubble or its text field from one outside it.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (c == bubble)
            return;

    // a copy: the call closes the entry, which deletes this catcher
    if (auto callback = onOutsideClick)
        callback();
}

//==============================================================================
KV3Slider::KV3Slider()
{
    // Pixels of drag that cover the whole range; setFineDrag multiplies this while Shift is held.
    setMouseDragSensitivity (normalDragPixels);
}

KV3Slider::~KV3Slider()
{
    // Removes the catcher from the host before the knob goes, so the host keeps no listener whose
    // callbacks point at a deleted knob.
    discardValueEditor();
}

void KV3Slider::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled()) // the framework hands clicks to disabled components too
        return;

    if (e.mods.isRightButtonDown())
    {
        showValueMenu();
        return;
    }

    // Returns before the framework's mouseDown, so the reset click starts no drag.
    if (e.mods.isCtrlDown())
    {
        setValueAsOneGesture (defaultValue);
        return;
    }

    // Only the first click of a series reaches the framework; the second click of a double click
    // opens the typed entry without starting a drag.
    if (e.getNumberOfClicks() < 2)
    {
        dragOffset = 0.0f;
        // The proportion at the press, which reanchorDrag later compares against.
        dragStartProportion = valueToProportionOfLength (getValue());
        lastDragPosition = e.position;
        juce::Slider::mouseDown (e);
    }
}

void KV3Slider::mouseDrag (const juce::MouseEvent& e)
{
    // Shift pressed or released mid-drag: the sensitivity changes first, because reanchorDrag
    // computes the offset with the new sensitivity.
    if (e.mods.isShiftDown() != fineDragActive)
    {
        setFineDrag (e.mods.isShiftDown());
        reanchorDrag (e.mouseDownPosition);
    }
    // Updated only after re-anchoring, which needs the position of the previous event.
    lastDragPosition = e.position;

    if (isEnabled())
        juce::Slider::mouseDrag (e.withNewPosition (e.position.translated (dragOffset, 0.0f)));
}

void KV3Slider::mouseUp (const juce::MouseEvent& e)
{
    // Restoring at release means the next drag starts at normal sensitivity even if Shift is still
    // held.
    if (fineDragActive)
        setFineDrag (false);
    juce::Slider::mouseUp (e);
}

void KV3Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    showValueEditor();
}

bool KV3Slider::keyPressed (const juce::KeyPress& key)
{
    return isEnabled() && juce::Slider::keyPressed (key);
}

bool KV3Slider::hitTest (int x, int y)
{
    const auto dx = (float) x - (float) getWidth() / 2.0f;
    const auto dy = (float) y - (float) getHeight() / 2.0f;
    // The round hit area has a radius of half the shorter side minus 2; a 60 x 80 knob answers
    // within 28 px of its centre.
    const auto radius = (float) juce::jmin (getWidth(), getHeight()) / 2.0f - 2.0f;
    return dx * dx + dy * dy <= radius * radius;
}

juce::String KV3Slider::getTextFromValue (double value)
{
    const auto name = getName();
    if (showsWholeNumbers (name))
        return juce::String (juce::roundToInt (value)) + getTextValueSuffix();
    if (showsOneDecimal (name))
        return juce::String (value, 1) + getTextValueSuffix();
    return juce::Slider::getTextFromValue (value);
}

void KV3Slider::setFineDrag (bool shouldBeFine)
{
    if (shouldBeFine)
    {
        // The current sensitivity is saved and multiplied: 250 px becomes 1000 px for the full
        // range.
        savedDragPixels = getMouseDragSensitivity();
        setMouseDragSensitivity (savedDragPixels * fineDragFactor);
    }
    else
    {
        setMouseDragSensitivity (savedDragPixels);
    }
    fineDragActive = shouldBeFine;
}

// The framework measures a drag from where it started; after a change of sensitivity the movement
// so far would be rescaled and the value would jump. Shifting the position it sees keeps the value
// of the last drag event, so the movement since then runs at the new sensitivity.
void KV3Slider::reanchorDrag (juce::Point<float> dragStart)
{
    // Rightward plus upward movement since the press, in the framework's own measure (screen y
    // grows downward).
    const auto movedSoFar = (lastDragPosition.x - dragStart.x) + (dragStart.y - lastDragPosition.y);
    const auto proportionSoFar = valueToProportionOfLength (getValue()) - dragStartProportion;
    // Started at 0.2, moved 50 px at 250 px, now at 0.4; going fine (1000 px) gives an offset of
    // 0.2 x 1000 - 50 = 150. The framework then sees 200 px, which is 0.2 at 1000 px, so the value
    // stays 0.4. A further 10 px gives 0.41.
    dragOffset = (float) (proportionSoFar * getMouseDragSensitivity()) - movedSoFar;
}

//==============================================================================
juce::PopupMenu KV3Slider::createValueMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (resetItem, "Reset to Default");
    menu.addItem (copyItem, "Copy Value");
    menu.addItem (pasteItem, "Paste Value");
    menu.addSeparator();
    menu.addItem (typeItem, "Type Value...");
    return menu;
}

void KV3Slider::showValueMenu()
{
    auto menu = createValueMenu();
    // the framework's menu windows do not look up their target's look-and-feel themselves
    menu.setLookAndFeel (&getLookAndFeel());
    // The result arrives later; the SafePointer drops it if the knob has been deleted in the
    // meantime.
    valueMenuWindow.show (menu, juce::PopupMenu::Options().withTargetComponent (this),
                          [safeThis = juce::Component::SafePointer<KV3Slider> (this)] (int result)
                          {
                              if (safeThis != nullptr)
                                  safeThis->handleValueMenuResult (result);
                          });
}

void KV3Slider::handleValueMenuResult (int itemId)
{
    // a menu opened before the knob was disabled may still copy, but change nothing
    if (! isEnabled() && itemId != copyItem)
        return;

    // A dismissed menu reports 0, and it falls through to the default case with any other unknown
    // ID.
    switch (itemId)
    {
        case resetItem:
            setValueAsOneGesture (defaultValue);
            break;
        case copyItem:
            // Four decimals, such as "1.2346" for 1.23456; Paste reads this text back through
            // setValueFromText.
            juce::SystemClipboard::copyTextToClipboard (juce::String (getValue(), 4));
            break;
        case pasteItem:
            setValueFromText (juce::SystemClipboard::getTextFromClipboard());
            break;
        case typeItem:
            showValueEditor();
            break;
        default:
            break;
    }
}

void KV3Slider::setValueFromText (const juce::String& text)
{
    // Empty text keeps the current value.
    if (text.isEmpty())
        return;

    const auto parsed = text.getDoubleValue();
    if (std::isnan (parsed))
        return;

    // a number too large to represent still means "beyond the range": clamp it like any other
    const auto value = std::isinf (parsed) ? (parsed > 0 ? getMaximum() : getMinimum()) : parsed;
    // An in-range or out-of-range number alike goes to setValue, which keeps the value within the
    // slider's range.
    setValueAsOneGesture (value);
}

void KV3Slider::setValueAsOneGesture (double value)
{
    // a reset or a typed value is one gesture to the host and to the undo history, as a drag is
    const ScopedDragNotification gesture (*this);
    // Synchronous, so listeners see the change while the gesture scope above is still open.
    setValue (value, juce::sendNotificationSync);
}

//==============================================================================
juce::String KV3Slider::textForTypedEntry()
{
    // Reuses the knob's display format and drops the unit: "120 Hz" becomes "120", which the
    // entry's digit-only filter accepts.
    auto text = getTextFromValue (getValue());
    const auto suffix = getTextValueSuffix();
    if (suffix.isNotEmpty() && text.endsWith (suffix))
        text = text.dropLastCharacters (suffix.length());
    return text.trim();
}

void KV3Slider::showValueEditor()
{
    // A second open is ignored, and a disabled knob opens no entry.
    if (valueBubble != nullptr || ! isEnabled())
        return;

    auto* host = bubbleHostFor (*this);
    valueBubble = std::make_unique<InlineValueBubble>();
    auto& editor = valueBubble->editor;
    editor.setText (textForTypedEntry(), juce::dontSendNotification);

    // Placed before it is added, so it appears at its final position.
    placeBubble (*host);
    host->addAndMakeVisible (*valueBubble);
    // Remembered so discardValueEditor can remove the catcher from the same component later.
    bubbleHost = host;
    // With everything selected, the first keystroke replaces the old value.
    editor.selectAll();
    editor.grabKeyboardFocus();

    // The callbacks capture the knob; the bubble and its editor are owned by the knob and go with
    // it.
    editor.onReturnKey = [this] { closeValueEditor (true); };
    editor.onFocusLost = [this] { closeValueEditor (true); };
    editor.onEscapeKey = [this] { closeValueEditor (false); };

    listenForOutsideClicks (*host);
}

void KV3Slider::placeBubble (juce::Component& host)
{
    // The width is set from the starting text only and does not follow later typing.
    const auto width = InlineValueBubble::widthForText (valueBubble->editor.getText());
    // The knob's top centre in the host's coordinates, converted through any transform between
    // them.
    const auto anchor = host.getLocalPoint (this, juce::Point<int> (getWidth() / 2, 0));
    // The bubble sits right above the knob: anchor (200, 100) with width 50 gives bounds (175, 72,
    // 50, 28).
    valueBubble->setBounds (anchor.x - width / 2, anchor.y - InlineValueBubble::height, width,
                            InlineValueBubble::height);
}

void KV3Slider::listenForOutsideClicks (juce::Component& host)
{
    // A new catcher on each opening; discardValueEditor releases it on each close.
    outsideClickCatcher = std::make_unique<OutsideClickCatcher>();
    outsideClickCatcher->getBubble = [this]() -> juce::Component* { return valueBubble.get(); };
    outsideClickCatcher->onOutsideClick = [this] { closeValueEditor (true); };
    // Recursive, so clicks on every child of the host reach the catcher.
    host.addMouseListener (outsideClickCatcher.get(), true);
}

void KV3Slider::closeValueEditor (bool apply)
{
    if (valueBubble == nullptr)
        return;

    // Read first, because discardValueEditor deletes the field that holds it.
    const auto text = valueBubble->editor.getText();
    // Closed before the value is set; the focus loss raised by deleting the field runs
    // closeValueEditor again and returns at the null check above.
    discardValueEditor();

    if (apply && isEnabled()) // disabled while the entry was open: the typed text is dropped
        setValueFromText (text);
}

void KV3Slider::discardValueEditor()
{
    // Taken out of the members first: deleting the focused text field reports a focus loss, which
    // must find the entry already closed.
    auto catcher = std::move (outsideClickCatcher);
    auto bubble = std::move (valueBubble);

    // If the host has already been deleted, its SafePointer is null and there is no listener left
    // to remove.
    if (catcher != nullptr && bubbleHost != nullptr)
        bubbleHost->removeMouseListener (catcher.get());
    bubbleHost = nullptr;
}

//==============================================================================
KnobLabel::KnobLabel (KV3Slider& knob, int centreLineY, const juce::String& tooltip)
    : target (&knob), centreY (centreLineY)
{
    setTooltip (tooltip);
    // The label has to take mouse events itself, or the hover would fall through and its tooltip
    // would never show.
    setInterceptsMouseClicks (true, false);
}

juce::Rectangle<int> KnobLabel::boundsFor (juce::Rectangle<int> knobBounds, int centreLineY)
{
    // Knob at x 100, width 60, bottom 160, with centreLineY 0: centre 174, bounds (85, 166, 90,
    // 16).
    const auto centre = centreLineY > 0 ? centreLineY : knobBounds.getBottom() + 14;
    return { knobBounds.getX() + knobBounds.getWidth() / 2 - width / 2, centre - height / 2, width, height };
}

void KnobLabel::placeUnderKnob()
{
    if (target != nullptr)
        setBounds (boundsFor (target->getBounds(), centreY));
}

//==============================================================================
void setupKnob (juce::Component& editor, juce::AudioProcessorValueTreeState& parameters, KV3Slider& knob,
                const juce::String& parameterId, const juce::String& suffix)
{
    editor.addAndMakeVisible (knob);
    // Without keyboard focus, key presses go to other components rather than to the knob.
    knob.setWantsKeyboardFocus (false);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    knob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xFFE0E0E0));
    // The value popup shows while dragging, is drawn inside the editor and hides 2000 ms after it
    // was last updated.
    knob.setPopupDisplayEnabled (true, false, &editor, 2000);
    // getTextFromValue chooses its number format by this name.
    knob.setName (parameterId);

    // For an unknown ID the knob keeps a default of 0 and gets no Alt-click reset.
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        // The parameter stores its default as 0..1; convertFrom0to1 turns it into the knob's own
        // units.
        const auto defaultValue = (double) parameter->convertFrom0to1 (parameter->getDefaultValue());
        knob.setDefaultValue (defaultValue);
        // The framework resets the knob to the default on a single click with Alt held.
        knob.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    }

    if (suffix.isNotEmpty())
        knob.setTextValueSuffix (suffix);
}

KnobLabel& addKnobLabel (juce::Component& editor, juce::OwnedArray<KnobLabel>& knobLabels, KV3Slider& knob,
                         int centreY, const juce::String& tooltip)
{
    // The array owns the label; the reference returned stays valid for as long as the array keeps
    // it.
    auto* label = knobLabels.add (std::make_unique<KnobLabel> (knob, centreY, tooltip));
    editor.addAndMakeVisible (*label);
    return *label;
}

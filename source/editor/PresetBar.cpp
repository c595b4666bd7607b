/*
 * Paints the header's preset buttons and runs PresetBar, which adds its controls straight to the
 * window, wires their clicks to PresetSession calls and copies the session's state back into them
 * in refresh. The results of session calls go through report, which keeps a failure message and
 * its time; refresh drops the message once six seconds have passed. The name button opens a menu
 * whose item IDs fall into ranges that handleMenuResult dispatches on. Save As and Rename show a
 * text field over the name button, and Return hands the name to the session. Undo keys arrive
 * through a key listener attached to a top-level component.
 */
#include "editor/PresetBar.h"

#include "look/Fonts.h"

namespace
{
const juce::Colour fieldFill { 0xFF101216 }, border { 0xFF3A3D43 }, primaryText { 0xFFC9CCD1 },
    dimText { 0xFF70747A }, accent { 0xFF00D4FF }, messageColour { 0xFFFFA500 };

// The message is only aged inside refresh, so it clears on the first refresh after this many
// milliseconds, not at the exact moment.
constexpr juce::uint32 messageMilliseconds = 6000;

using Outcome = kv3::presets::Outcome;
} // namespace

//==============================================================================
KV3HeaderArrowButton::KV3HeaderArrowButton (const juce::String& name, Shape shapeToDraw)
    : KV3HeaderIconButton (name), shape (shapeToDraw)
{
}

// Chevrons: dir flips the shape, r is 22 % of the width. For a width of 20, r is 4.4, and next
// runs from (c.x - 2.2, c.y - 4.4) through (c.x + 2.2, c.y) to (c.x - 2.2, c.y + 4.4), pointing
// right.
void KV3HeaderArrowButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto c = area.getCentre();
    juce::Path path;
    if (shape == Shape::previous || shape == Shape::next)
    {
        const float dir = shape == Shape::next ? 1.0f : -1.0f, r = area.getWidth() * 0.22f;
        path.startNewSubPath (c.x - dir * r * 0.5f, c.y - r);
        path.lineTo (c.x + dir * r * 0.5f, c.y);
        path.lineTo (c.x - dir * r * 0.5f, c.y + r);
        g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }
    // a hooked arrow: the head points left for undo and right for redo, the tail turns back under it
    const float d = shape == Shape::redo ? 1.0f : -1.0f, R = area.getWidth() * 0.3f;
    // The tip lies right of centre for redo and left for undo, raised by 0.35 R.
    const juce::Point<float> tip (c.x + d * R, c.y - 0.35f * R);
    const float turnX = c.x - d * 0.2f * R, turnY = c.y + 0.2f * R, turnRadius = 0.55f * R;
    // The shaft starts 0.4 R behind the tip, inside the head, whose base is 0.55 R back, so no gap
    // shows between them.
    path.startNewSubPath (tip.x - d * 0.4f * R, tip.y);
    path.lineTo (turnX, tip.y);
    // Angle 0 is twelve o'clock, so the arc starts at (turnX, turnY - turnRadius). That is c.y +
    // 0.2 R - 0.55 R = c.y - 0.35 R, exactly tip.y, where the shaft ended. A half turn of -d pi
    // brings it to the arc's bottom, where the tail continues.
    path.addCentredArc (turnX, turnY, turnRadius, turnRadius, 0.0f, 0.0f, -d * juce::MathConstants<float>::pi, false);
    path.lineTo (c.x + d * 0.45f * R, turnY + turnRadius);
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    juce::Path head;
    // A filled head 0.55 R long and 0.84 R tall, its base centred on the shaft's line.
    head.addTriangle (tip.x, tip.y, tip.x - d * 0.55f * R, tip.y - 0.42f * R, tip.x - d * 0.55f * R, tip.y + 0.42f * R);
    g.fillPath (head);
}

//==============================================================================
KV3HeaderPill::KV3HeaderPill (const juce::String& name) : juce::Button (name)
{
    // A click on a pill leaves the keyboard focus where it was.
    setWantsKeyboardFocus (false);
}

void KV3HeaderPill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    // The grey ring is drawn only while the pill is off; when it is on, drawPill draws its own
    // fill and accent outline. The ring is accent while pressed, dimmed text colour on hover, and
    // the border colour otherwise.
    if (! getToggleState())
    {
        g.setColour (down ? accent : highlighted ? primaryText.withAlpha (0.7f) : border);
        g.drawRoundedRectangle (area, area.getHeight() * 0.5f, 1.2f);
    }
    // A corner radius of half the height gives fully round ends.
    drawPill (g, area, label, 12.0f, area.getHeight() * 0.5f, getToggleState());
}

//==============================================================================
KV3PresetNameButton::KV3PresetNameButton() : juce::Button ("preset name")
{
    setWantsKeyboardFocus (false);
}

void KV3PresetNameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (fieldFill);
    g.fillRoundedRectangle (area, 8.0f);
    // The border brightens on hover and turns accent while pressed.
    g.setColour (down ? accent : highlighted ? border.brighter (0.4f) : border);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    g.setColour (primaryText);
    g.setFont (getRegularFont (13.5f));
    // The text is kept 14 units clear of the right edge so it does not run into the arrow; a long
    // name is cut with an ellipsis.
    g.drawText (getButtonText(), getLocalBounds().reduced (12, 0).withTrimmedRight (14), juce::Justification::centred, true);

    // the menu arrow, as on the track selector
    const float x = (float) getWidth() - 16.0f, y = (float) getHeight() * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (x - 4.0f, y - 2.0f, x + 4.0f, y - 2.0f, x, y + 3.0f);
    g.setColour (dimText.brighter (0.5f));
    g.fillPath (arrow);
}

//==============================================================================
PresetBar::PresetBar (juce::Component& w, kv3::presets::PresetSession& s) : window (w), session (s)
{
    // PresetBar is not a component itself: its controls are children of the window, so layOut
    // places them in window coordinates.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &previousButton, &nameButton, &nextButton, &slotA,
                                                                         &slotB, &copyButton, &undoButton, &redoButton })
        window.addAndMakeVisible (c);
    slotA.label = "A";
    slotB.label = "B";

    // Only stepping and menu actions go through report. The slot, copy, undo and redo buttons call
    // the session directly and set no message.
    previousButton.onClick = [this] { report (session.stepPreset (-1)); };
    nextButton.onClick = [this] { report (session.stepPreset (+1)); };
    nameButton.onClick = [this] { showMenu(); };
    slotA.onClick = [this] { session.switchTo (0); };
    slotB.onClick = [this] { session.switchTo (1); };
    copyButton.onClick = [this] { session.copyToOther(); };
    undoButton.onClick = [this] { session.undo(); };
    redoButton.onClick = [this] { session.redo(); };

    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    nameButton.setTooltip ("Presets: load, save, rename, delete");
    slotA.setTooltip ("Setting A");
    slotB.setTooltip ("Setting B");
    copyButton.setTooltip ("Copy this setting onto the other");
    undoButton.setTooltip ("Undo");
    redoButton.setTooltip ("Redo");

    nameEditor.setName ("preset name entry");
    nameEditor.setFont (getRegularFont (13.5f));
    nameEditor.setJustification (juce::Justification::centred);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, fieldFill);
    nameEditor.setColour (juce::TextEditor::textColourId, primaryText);
    nameEditor.setColour (juce::TextEditor::outlineColourId, accent);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xFF0E4F5E));
    nameEditor.setColour (juce::CaretComponent::caretColourId, accent);
    // Return commits the name; Escape and loss of focus both just hide the field, and the typed
    // text is dropped.
    nameEditor.onReturnKey = [this] { commitName(); };
    nameEditor.onEscapeKey = [this] { endNaming(); };
    nameEditor.onFocusLost = [this] { endNaming(); };
    // The field stays hidden until beginNaming shows it.
    window.addChildComponent (nameEditor);
    // The first paint already shows the session's name, slot and undo state.
    refresh();
}

PresetBar::~PresetBar()
{
    // The editor can lose focus while it is torn down. Clearing this callback first keeps
    // endNaming from running on a bar that is being destroyed. Detaching the key listener keeps
    // the top-level component from calling handleKey afterwards.
    nameEditor.onFocusLost = nullptr;
    listenForKeysOn (nullptr);
}

void PresetBar::listenForKeysOn (juce::Component* topLevel)
{
    // Passing the same component again does nothing, so the listener is never added twice.
    // keySource is a SafePointer, so a deleted previous component reads as null and removal is
    // skipped.
    if (keySource.getComponent() == topLevel)
        return;
    if (auto* previous = keySource.getComponent())
        previous->removeKeyListener (&undoKeys);
    keySource = topLevel;
    if (topLevel != nullptr)
        topLevel->addKeyListener (&undoKeys);
}

void PresetBar::layOut()
{
    previousButton.setBounds (188, 28, 22, 22);
    nameButton.setBounds (214, 22, 190, 34);
    nextButton.setBounds (408, 28, 22, 22);
    nameEditor.setBounds (nameButton.getBounds());
    slotA.setBounds (556, 26, 30, 26);
    slotB.setBounds (590, 26, 30, 26);
    copyButton.setBounds (624, 26, 50, 26);
    undoButton.setBounds (690, 28, 22, 22);
    redoButton.setBounds (718, 28, 22, 22);
}

void PresetBar::refresh()
{
    nameButton.setButtonText (session.displayName());
    slotA.setToggleState (session.activeSlot() == 0, juce::dontSendNotification);
    slotB.setToggleState (session.activeSlot() == 1, juce::dontSendNotification);
    // The label names the copy direction: from the active slot to the other one, as copyToOther
    // does.
    copyButton.label = session.activeSlot() == 0 ? juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B"))
                                                 : juce::String (juce::CharPointer_UTF8 ("B \xe2\x86\x92 A"));
    undoButton.setEnabled (session.canUndo());
    redoButton.setEnabled (session.canRedo());
    // Disabled buttons are also faded to 35 %, so their state shows at a glance.
    undoButton.setAlpha (session.canUndo() ? 1.0f : 0.35f);
    redoButton.setAlpha (session.canRedo() ? 1.0f : 0.35f);
    // The difference is taken in unsigned 32-bit arithmetic, so a wrap of the millisecond counter
    // still measures right. Example: a message stamped at 4294967000 and read at 5704 is 6000 old.
    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() - messageTime > messageMilliseconds)
    {
        message.clear();
        window.repaint (messageArea()); // the window repaints only what changed
    }
}

bool PresetBar::handleKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Command is Cmd on macOS and Ctrl elsewhere; any combination with Alt is left for others.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;
    // The key code is lowered, so Z and z match whether Shift changed it or not. Shift with Y
    // falls through to the else branch and is not taken.
    const int code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'z' && ! mods.isShiftDown())
        session.undo();
    else if ((code == 'z' && mods.isShiftDown()) || (code == 'y' && ! mods.isShiftDown()))
        session.redo();
    else
        return false;
    // Refreshing at once updates the name and the undo and redo buttons after the change.
    refresh();
    return true;
}

void PresetBar::paintMessage (juce::Graphics& g) const
{
    if (message.isNotEmpty())
        drawMessage (g, message, messageArea());
}

void PresetBar::drawMessage (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (messageColour);
    g.setFont (getRegularFont (12.0f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

void PresetBar::report (const Outcome& outcome)
{
    // A success clears the message and a failure shows the session's text. The time restarts
    // either way, and the whole window repaints because the name, slots and message may all
    // change.
    message = outcome.ok ? juce::String() : outcome.message;
    messageTime = juce::Time::getMillisecondCounter();
    refresh();
    window.repaint();
}

//==============================================================================
juce::PopupMenu PresetBar::createMenu() const
{
    // The current slot decides which factory or user item gets a tick.
    const auto& current = session.currentSlot();
    using Kind = kv3::presets::Slot::Kind;
    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");
    const auto& factory = kv3::presets::factoryPresets();
    // Factory items take IDs 1000 + index (the third is 1002) and user items 2000 + index.
    // handleMenuResult maps these back.
    for (size_t i = 0; i < factory.size(); ++i)
        menu.addItem (factoryBase + (int) i, factory[i].name, true,
                      current.kind == Kind::factory && current.presetName == factory[i].name);
    menu.addSectionHeader ("User");
    const auto names = session.library().names();
    // The placeholder is disabled, so its ID is never returned.
    if (names.isEmpty())
        menu.addItem (-1, "(none saved yet)", false);
    for (int j = 0; j < names.size(); ++j)
        menu.addItem (userBase + j, names[j], true, current.kind == Kind::user && current.presetName == names[j]);
    menu.addSeparator();
    // Save, Rename and Delete act on a user preset, so they are only enabled when one is loaded;
    // Save As is always enabled.
    const bool user = current.kind == Kind::user;
    menu.addItem (saveItem, "Save", user);
    menu.addItem (saveAsItem, "Save As...");
    menu.addItem (renameItem, "Rename...", user);
    menu.addItem (deleteItem, "Delete", user);
    return menu;
}

void PresetBar::showMenu()
{
    auto menu = createMenu();
    // The menu is given the window's look and feel so that it matches the window.
    menu.setLookAndFeel (&window.getLookAndFeel());
    // If the window was deleted while the menu was open, the SafePointer is null and the result is
    // dropped.
    menuWindow.show (menu, juce::PopupMenu::Options().withTargetComponent (&nameButton),
                     [safeWindow = juce::Component::SafePointer<juce::Component> (&window), this] (int result)
                     {
                         if (safeWindow != nullptr)
                             handleMenuResult (result);
                     });
}

void PresetBar::handleMenuResult (int result)
{
    // User IDs are also at or above factoryBase, so this range has to be checked first.
    if (result >= userBase)
    {
        // the list is read again: another instance may have changed the folder while the menu was open
        const auto names = session.library().names();
        // The index is checked against the list as it is now; if the list has shrunk and the index
        // is past its end, the choice is dropped.
        if (juce::isPositiveAndBelow (result - userBase, names.size()))
            report (session.loadUser (names[result - userBase]));
        return;
    }
    if (result >= factoryBase)
    {
        // loadFactory gives no outcome here, so report gets a default one; this refreshes the bar
        // and repaints the window.
        session.loadFactory (result - factoryBase);
        report ({});
        return;
    }
    // The small IDs are the fixed actions; 0, returned when the menu is dismissed, reaches the
    // default case and does nothing.
    switch (result)
    {
        case saveItem:   report (session.save()); break;
        case saveAsItem: beginNaming (false); break;
        case renameItem: beginNaming (true); break;
        case deleteItem: report (session.remove()); break;
        default: break;
    }
}

//==============================================================================
void PresetBar::beginNaming (bool rename)
{
    renaming = rename;
    const auto& current = session.currentSlot();
    // The field is filled with the current name when renaming or when a user preset is loaded;
    // Save As from a factory preset starts empty.
    nameEditor.setText (current.kind == kv3::presets::Slot::Kind::user || rename ? current.presetName : juce::String(), false);
    nameEditor.setVisible (true);
    // The field takes focus so typing goes to it, and its text is selected so the first key
    // replaces it.
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
}

void PresetBar::commitName()
{
    const auto name = nameEditor.getText();
    // The text is read before endNaming hides the field.
    const auto outcome = renaming ? session.rename (name) : session.saveAs (name);
    endNaming();
    report (outcome);
}

void PresetBar::endNaming()
{
    // Hiding a focused field makes it lose focus, which calls endNaming again; this check makes
    // that second call do nothing.
    if (nameEditor.isVisible())
        nameEditor.setVisible (false);
}

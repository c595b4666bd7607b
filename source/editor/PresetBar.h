#pragma once

#include "editor/widgets/KV3Buttons.h"
#include "presets/PresetSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** An arrow button of the header: previous/next preset (a chevron) or undo/redo (a curved arrow). */
class KV3HeaderArrowButton : public KV3HeaderIconButton
{
public:
    enum class Shape { previous, next, undo, redo };

    KV3HeaderArrowButton (const juce::String& name, Shape shapeToDraw);
    void drawIcon (juce::Graphics&, juce::Rectangle<float> iconArea) override;

private:
    Shape shape;
};

/** A small pill of the header: the A and B slots (lit while active) and the copy button. */
class KV3HeaderPill : public juce::Button
{
public:
    explicit KV3HeaderPill (const juce::String& name);
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::String label;
};

/** The preset name field: a dark rounded box with the name and a menu arrow; a click opens the menu. */
class KV3PresetNameButton : public juce::Button
{
public:
    KV3PresetNameButton();
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The window's header controls for presets, A/B and undo, laid out in the window's design coordinates:
    previous / name (opens the preset menu) / next on the left of the title, A, B, copy, undo and redo on
    its right, and a one-line message under them. It drives the processor's PresetSession and reads it
    back on every refresh. */
class PresetBar
{
public:
    PresetBar (juce::Component& window, kv3::presets::PresetSession& session);
    ~PresetBar();

    /** Places every control (design coordinates of the 982 x 520 window). */
    void layOut();
    /** Reads the session: name and "*", the lit slot, what can be undone; ages the message. */
    void refresh();
    /** Undo (Cmd/Ctrl+Z) and redo (Cmd/Ctrl+Shift+Z, Cmd/Ctrl+Y); true when the key was one of them. */
    bool handleKey (const juce::KeyPress& key);
    /** Takes the keys that reach this top-level component: those of the window and of any focused
        control inside it that does not use them itself. The window takes no focus of its own. */
    void listenForKeysOn (juce::Component* topLevel);

    void paintMessage (juce::Graphics& g) const;
    /** The one-line message in its amber, left-aligned in its design-coordinate area. */
    static void drawMessage (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);
    static juce::Rectangle<int> messageArea() noexcept { return { 188, 58, 552, 14 }; }
    const juce::String& getMessage() const noexcept { return message; }

    // The preset menu's item IDs.
    enum MenuItem { saveItem = 1, saveAsItem, renameItem, deleteItem, factoryBase = 1000, userBase = 2000 };
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int result);

    /** Opens the name field for Save As (or Rename): Return takes the name, Escape or a click elsewhere drops it. */
    void beginNaming (bool renaming);
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }

private:
    void showMenu();
    void report (const kv3::presets::Outcome& outcome);
    void commitName();
    void endNaming();

    struct UndoKeys : juce::KeyListener
    {
        explicit UndoKeys (PresetBar& b) : bar (b) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return bar.handleKey (key); }
        PresetBar& bar;
    };

    juce::Component& window;
    kv3::presets::PresetSession& session;
    UndoKeys undoKeys { *this };
    juce::Component::SafePointer<juce::Component> keySource;

    KV3HeaderArrowButton previousButton { "preset previous", KV3HeaderArrowButton::Shape::previous };
    KV3PresetNameButton nameButton;
    KV3HeaderArrowButton nextButton { "preset next", KV3HeaderArrowButton::Shape::next };
    KV3HeaderPill slotA { "slot a" }, slotB { "slot b" }, copyButton { "slot copy" };
    KV3HeaderArrowButton undoButton { "undo", KV3HeaderArrowButton::Shape::undo };
    KV3HeaderArrowButton redoButton { "redo", KV3HeaderArrowButton::Shape::redo };
    juce::TextEditor nameEditor;
    bool renaming = false;

    juce::String message;
    juce::uint32 messageTime = 0;
    OwnedPopupMenu menuWindow;

    JUCE_DECLARE_NON_COPYABLE (PresetBar)
};

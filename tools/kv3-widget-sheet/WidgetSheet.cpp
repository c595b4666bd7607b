/*
 * Paints the plug-in's widgets onto one off-screen image with no display. Each section helper
 * draws a title, builds throwaway widgets, sets their state directly and paints them at fixed
 * sheet coordinates through drawComponentAt, with captions below. paintWidgetSheet owns the
 * look-and-feel, fills the background and calls the sections in turn. The helpers share only the
 * Graphics context and that look-and-feel, and all coordinates are hard-coded to fit the
 * sheetWidth by sheetHeight image.
 */
#include "WidgetSheet.h"

#include "editor/PresetBar.h"
#include "editor/widgets/KV3Buttons.h"
#include "editor/widgets/KV3Slider.h"
#include "look/Fonts.h"
#include "look/PremiumLookAndFeel.h"

namespace kv3sheet
{
namespace
{
const juce::Colour background { 0xFF121316 };
const juce::Colour captionColour { 0xFF70747A };
const juce::Colour sectionColour { 0xFFA5A3A8 };
// Height of one menu row; a separator row is drawn 8 px high instead.
constexpr int menuItemHeight = 24;

// Centres the caption in a box width wide and 14 px high, with an ellipsis if the text does not
// fit.
void caption (juce::Graphics& g, const juce::String& text, int x, int y, int width = 120)
{
    g.setColour (captionColour);
    g.setFont (getRegularFont (11.0f));
    g.drawText (text, x, y, width, 14, juce::Justification::centred, true);
}

// Section titles sit at the 16 px left margin in a 420 px box and are never shortened with an
// ellipsis.
void section (juce::Graphics& g, const juce::String& title, int y)
{
    g.setColour (sectionColour);
    g.setFont (getBoldFont (12.0f));
    g.drawText (title, 16, y, 420, 16, juce::Justification::centredLeft, false);
}

// Paints a component that is not on screen at sheet position x, y. The saved state restores the
// origin and clip afterwards, so later drawing is unaffected.
void drawComponentAt (juce::Graphics& g, juce::Component& component, int x, int y)
{
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (x, y);
    // Limits painting to the component's own size at its new origin.
    g.reduceClipRegion (component.getLocalBounds());
    // the component's own alpha counts: the window dims what is disabled that way
    component.paintEntireComponent (g, false);
}

// Five knobs in 140 px columns, each centred in a 120 by 100 cell: a 64 px knob in the first
// column lands at 24 + 28 = 52 across and 34 + 18 = 52 down.
void knobs (juce::Graphics& g, juce::LookAndFeel& lnf)
{
    section (g, "Knobs", 12);
    struct Knob
    {
        int size;
        double value;
        const char* text;
    };
    auto x = 24;
    for (const auto& k : { Knob { 64, 0.0, "64 px, minimum" }, Knob { 64, 0.5, "64 px, middle" },
                           Knob { 64, 1.0, "64 px, maximum" }, Knob { 100, 0.3, "100 px, 30 %" },
                           Knob { 100, 0.85, "100 px, 85 %" } })
    {
        // A fresh slider for each entry; the look-and-feel is attached only for painting and
        // detached again before the slider goes out of scope.
        KV3Slider knob;
        knob.setLookAndFeel (&lnf);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob.setRange (0.0, 1.0);
        // Setting the value this way fires no listeners.
        knob.setValue (k.value, juce::dontSendNotification);
        knob.setBounds (0, 0, k.size, k.size);
        drawComponentAt (g, knob, x + (120 - k.size) / 2, 34 + (100 - k.size) / 2);
        caption (g, k.text, x, 138);
        knob.setLookAndFeel (nullptr);
        x += 140;
    }
}

// Each toggle type is drawn off and then on, in 104 px columns and centred in a 100 by 40 cell;
// the six toggles move x from 24 to 648, and the two learn faces follow at fixed positions.
void pills (juce::Graphics& g)
{
    section (g, "Toggles and the learn face", 166);
    struct Toggle
    {
        const char* label;
        int width, height;
        float fontHeight;
    };
    auto x = 24;
    for (const auto& t : { Toggle { "HPF", 52, 28, 13.0f }, Toggle { "SIDE CHAIN", 96, 31, 14.0f },
                           Toggle { "AUTO GAIN", 88, 29, 13.0f } })
    {
        for (auto on : { false, true })
        {
            KV3Toggle toggle;
            toggle.label = t.label;
            toggle.fontHeight = t.fontHeight;
            toggle.setBounds (0, 0, t.width, t.height);
            toggle.setToggleState (on, juce::dontSendNotification);
            drawComponentAt (g, toggle, x + (100 - t.width) / 2, 192 + (40 - t.height) / 2);
            caption (g, on ? "on" : "off", x, 236, 100);
            x += 104;
        }
    }

    // The learn faces are painted directly with drawPill, with no component; the two faces differ
    // in text, size and the final argument.
    drawPill (g, { 646.0f, 192.0f, 111.0f, 40.0f }, "LEARN", 14.0f, 13.0f, false);
    caption (g, "learn", 640, 236);
    // the face of a running pass is drawn one pixel larger
    drawPill (g, { 645.0f - 124.0f, 262.0f - 1.0f, 113.0f, 42.0f }, "LEARNING 42%", 12.5f, 13.0f, true);
    caption (g, "learning", 518, 306);
}

// Three states, each at 16 and 48 px, in 64 px cells with 16 px more between state groups; each
// button is centred in a 60 by 48 cell.
void helpButtons (juce::Graphics& g, juce::LookAndFeel& lnf)
{
    section (g, "Help button: rest, under the mouse, pressed (16 px and 3x)", 262);
    auto x = 24;
    for (auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
    {
        for (auto size : { 16, 48 })
        {
            KV3HelpButton help;
            help.setLookAndFeel (&lnf);
            help.setBounds (0, 0, size, size);
            // setState forces the visual state without any mouse.
            help.setState (state);
            drawComponentAt (g, help, x + (60 - size) / 2, 286 + (48 - size) / 2);
            help.setLookAndFeel (nullptr);
            x += 64;
        }
        x += 16;
    }
}

void bubbles (juce::Graphics& g, juce::LookAndFeel& lnf)
{
    section (g, "Typed entry and drag value", 346);

    InlineValueBubble entry;
    entry.editor.setText ("120", juce::dontSendNotification);
    // The width is taken from the text itself, so the longer value below gets a wider bubble.
    entry.setBounds (0, 0, InlineValueBubble::widthForText ("120"), InlineValueBubble::height);
    drawComponentAt (g, entry, 40, 374);
    caption (g, "typed entry", 14, 408, 100);

    InlineValueBubble wide;
    wide.editor.setText ("-1234.5678", juce::dontSendNotification);
    wide.setBounds (0, 0, InlineValueBubble::widthForText ("-1234.5678"), InlineValueBubble::height);
    drawComponentAt (g, wide, 124, 374);
    caption (g, "longer text", 110, 408, 100);

    // A bubble with a fixed 54 by 18 content size and empty content, used only so the
    // look-and-feel can draw its frame; the value text is drawn over it afterwards.
    struct DragBubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = 54; h = 18; }
        void paintContent (juce::Graphics&, int, int) override {}
    } dragBubble;
    // The point is where the bubble's tip aims; the rectangle is its body, which the text below
    // fills exactly.
    lnf.drawBubble (g, dragBubble, { 268.0f, 404.0f }, { 238.0f, 376.0f, 60.0f, 22.0f });
    g.setColour (juce::Colours::white);
    // Uses the font the look-and-feel gives a slider's popup; a throwaway default slider supplies
    // the required argument.
    g.setFont (lnf.getSliderPopupFont (*std::make_unique<juce::Slider>()));
    g.drawText ("120 Hz", 238, 376, 60, 22, juce::Justification::centred, false);
    caption (g, "drag value", 208, 408);
}

// Draws a popup menu without opening one: the background first, then each row from y + 4 downward.
// The background height counts every item at 24 px plus 8 px, so four items give 96 + 8 = 104 px.
void menu (juce::Graphics& g, juce::LookAndFeel& lnf, int x, int y, int width,
           const std::vector<std::tuple<juce::String, bool, bool, bool, bool>>& items)
{
    // items: text (empty: separator), active, highlighted, ticked, sub-menu
    const auto height = (int) items.size() * menuItemHeight;
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, y);
        g.reduceClipRegion (0, 0, width, height + 8); // the menu's background fills its whole window
        lnf.drawPopupMenuBackground (g, width, height + 8);
    }
    auto itemY = y + 4;
    for (const auto& [text, active, highlighted, ticked, subMenu] : items)
    {
        const auto itemHeight = text.isEmpty() ? 8 : menuItemHeight;
        // Every row gets the shortcut text Ctrl+Q and no icon or text colour.
        lnf.drawPopupMenuItem (g, { x + 1, itemY, width - 2, itemHeight }, text.isEmpty(), active, highlighted,
                               ticked, subMenu, text, "Ctrl+Q", nullptr, nullptr);
        itemY += itemHeight;
    }
}

// Four menus: value actions with a separator, groups with sub-menu arrows and one inactive row,
// roles with a tick, and one inactive ticked row. A tooltip placed by the look-and-feel follows
// them.
void menus (juce::Graphics& g, juce::LookAndFeel& lnf)
{
    section (g, "Tooltip", 430);
    menu (g, lnf, 380, 346, 170,
          { { "Reset to Default", true, true, false, false },
            { "Copy Value", true, false, false, false },
            { "Paste Value", true, false, false, false },
            { "", true, false, false, false },
            { "Type Value...", true, false, false, false } });
    menu (g, lnf, 570, 346, 130,
          { { "Group 1", true, false, false, true },
            { "Group 2", true, false, false, true },
            { "Group 3", true, true, false, true },
            { "Group 4", false, false, false, true } });
    menu (g, lnf, 570, 466, 130, { { "Bass", true, false, true, false }, { "Kick", true, true, false, false } });
    menu (g, lnf, 380, 490, 170, { { "Disabled, ticked", false, true, true, false } });

    juce::Graphics::ScopedSaveState state (g);
    // The look-and-feel picks the tooltip box from the text, the anchor point and the area it must
    // stay inside; drawing then happens at that box's origin.
    const auto tip = lnf.getTooltipBounds ("Analyze the bass and auto-configure", { 24, 456 }, { 0, 450, 370, 110 });
    g.setOrigin (tip.getX(), tip.getY());
    g.reduceClipRegion (0, 0, tip.getWidth(), tip.getHeight());
    lnf.drawTooltip (g, "Analyze the bass and auto-configure", tip.getWidth(), tip.getHeight());
}

// In each state row the four shapes are placed 28 px apart, using the shape's numeric value as the
// column; rows are 136 px apart.
void headerArrows (juce::Graphics& g)
{
    section (g, "Header arrows: rest, under the mouse, pressed, nothing to undo", 556);
    using Shape = KV3HeaderArrowButton::Shape;
    auto x = 24;
    for (auto [state, text] : { std::pair { juce::Button::buttonNormal, "rest" },
                                std::pair { juce::Button::buttonOver, "under the mouse" },
                                std::pair { juce::Button::buttonDown, "pressed" } })
    {
        for (auto shape : { Shape::previous, Shape::next, Shape::undo, Shape::redo })
        {
            KV3HeaderArrowButton arrow ("arrow", shape);
            arrow.setBounds (0, 0, 22, 22);
            arrow.setState (state);
            drawComponentAt (g, arrow, x + (int) shape * 28, 582);
        }
        caption (g, text, x - 4, 610, 112);
        x += 136;
    }
    for (auto shape : { Shape::undo, Shape::redo })
    {
        // as the header shows them when there is nothing to undo or redo
        KV3HeaderArrowButton arrow ("arrow", shape);
        arrow.setBounds (0, 0, 22, 22);
        // The button is both disabled and dimmed; drawComponentAt paints with the component's
        // alpha.
        arrow.setEnabled (false);
        arrow.setAlpha (0.35f);
        // Subtracting 2 from the shape's value picks the column within the disabled group.
        drawComponentAt (g, arrow, x + ((int) shape - 2) * 28, 582);
    }
    caption (g, "disabled", x - 29, 610, 112);
}

// Three A/B pairs, each 30 by 26 px in 110 px columns, with A and B always in opposite toggle
// states; three copy pills follow in 96 px columns.
void headerSlots (juce::Graphics& g)
{
    section (g, "Header: A/B slots and copy", 634);
    struct Slots
    {
        bool aActive;
        juce::Button::ButtonState bState;
        const char* text;
    };
    auto x = 24;
    for (const auto& s : { Slots { true, juce::Button::buttonNormal, "A active" },
                           Slots { false, juce::Button::buttonNormal, "B active" },
                           Slots { true, juce::Button::buttonOver, "B under the mouse" } })
    {
        KV3HeaderPill a ("slot a"), b ("slot b");
        a.label = "A";
        b.label = "B";
        a.setToggleState (s.aActive, juce::dontSendNotification);
        b.setToggleState (! s.aActive, juce::dontSendNotification);
        // Only B's visual state varies; in the third pair B is under the mouse while A stays
        // active.
        b.setState (s.bState);
        for (auto* pill : { &a, &b })
            pill->setBounds (0, 0, 30, 26);
        drawComponentAt (g, a, x + 18, 658);
        drawComponentAt (g, b, x + 52, 658);
        caption (g, s.text, x, 688, 100);
        x += 110;
    }
    for (auto [state, text] : { std::pair { juce::Button::buttonNormal, "copy" },
                                std::pair { juce::Button::buttonOver, "copy, mouse" },
                                std::pair { juce::Button::buttonDown, "copy, pressed" } })
    {
        KV3HeaderPill copy ("slot copy");
        // CharPointer_UTF8 makes the escaped bytes read as UTF-8 text.
        copy.label = juce::String (juce::CharPointer_UTF8 ("A \xe2\x86\x92 B"));
        copy.setBounds (0, 0, 50, 26);
        copy.setState (state);
        drawComponentAt (g, copy, x + 20, 658);
        caption (g, text, x, 688, 90);
        x += 96;
    }
}

// Three preset name buttons, 214 px apart; the changed state is shown here by the trailing
// asterisk in the name text.
void headerNameAndMessage (juce::Graphics& g)
{
    section (g, "Header: preset name at rest, under the mouse and changed; the message line", 712);
    struct Name
    {
        const char* name;
        juce::Button::ButtonState state;
        const char* text;
    };
    auto x = 24;
    for (const auto& n : { Name { "Rock Kick + DI Bass", juce::Button::buttonNormal, "rest" },
                           Name { "Rock Kick + DI Bass", juce::Button::buttonOver, "under the mouse" },
                           Name { "Rock Kick + DI Bass*", juce::Button::buttonNormal, "changed" } })
    {
        KV3PresetNameButton name;
        name.setButtonText (n.name);
        name.setBounds (0, 0, 190, 34);
        name.setState (n.state);
        drawComponentAt (g, name, x, 736);
        caption (g, n.text, x, 774, 190);
        x += 214;
    }
    // PresetBar's static message painter is called directly into a 552 by 14 px strip, with no bar
    // component.
    PresetBar::drawMessage (g, "Preset \"Old Bass\" was not found: nothing was changed", { 24, 794, 552, 14 });
    caption (g, "message line", 24, 810, 290);
}
} // namespace

// The look-and-feel lives until the sheet is painted, outliving every temporary widget, which each
// detach before they are destroyed.
juce::Image paintWidgetSheet()
{
    PremiumLookAndFeel lnf;
    // Tooltip text is set to opaque white before any section draws.
    lnf.setColour (juce::TooltipWindow::textColourId, juce::Colour (0xFFFFFFFF));

    // The image starts cleared; the opaque fill that follows covers every pixel.
    juce::Image sheet (juce::Image::ARGB, sheetWidth, sheetHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (background);

    knobs (g, lnf);
    pills (g);
    helpButtons (g, lnf);
    bubbles (g, lnf);
    menus (g, lnf);
    headerArrows (g);
    headerSlots (g);
    headerNameAndMessage (g);
    return sheet;
}
} // namespace kv3sheet

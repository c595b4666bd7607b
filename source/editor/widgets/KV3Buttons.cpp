/*
 * Paints and hit-tests the window's buttons. drawPill and hitsRoundedRectangle are shared by the
 * toggles, the round buttons and the header pills. The header icon buttons draw a ring and leave
 * the icon to subclasses. The track and size buttons build a popup menu when clicked. When the
 * menu closes, they pass the chosen ID to their std::function, but only if the button still exists
 * and an item was chosen.
 */
#include "editor/widgets/KV3Buttons.h"

#include "editor/WindowSize.h"
#include "look/Fonts.h"

namespace
{
const juce::Colour accent { 0xFF00D4FF };
const juce::Colour lightAccent { 0xFF8FE9FF };
const juce::Colour grey { 0xFFA5A3A8 };
const juce::Colour pillFill { 0x470E4F5E };

// Each group gives two menu IDs, one for bass and one for kick.
constexpr int groupCount = 4;
} // namespace

void drawPill (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, float fontHeight,
               float cornerSize, bool on)
{
    // An empty or negative area draws nothing.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    if (on)
    {
        g.setColour (pillFill);
        g.fillRoundedRectangle (area, cornerSize);

        // The outline is inset by 0.75 on each side, and its radius by the same amount, so the 1.4
        // stroke stays inside the fill and follows its corners.
        const juce::Rectangle<float> outline (area.getX() + 0.75f, area.getY() + 0.75f,
                                              juce::jmax (area.getWidth() - 1.5f, 0.0f),
                                              juce::jmax (area.getHeight() - 1.5f, 0.0f));
        g.setColour (accent);
        g.drawRoundedRectangle (outline, cornerSize - 0.75f, 1.4f);
    }

    if (text.isEmpty())
        return;

    g.setColour (on ? lightAccent : grey);
    g.setFont (getBoldFont (fontHeight));
    // The text is drawn into the area rounded to whole units, without an ellipsis, so long text is
    // cut at the edge.
    const juce::Rectangle<int> textArea (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                                         juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));
    g.drawText (text, textArea, juce::Justification::centred, false);
}

bool hitsRoundedRectangle (juce::Rectangle<float> area, float cornerRadius, float px, float py) noexcept
{
    // Points outside the bounding box miss; the right and bottom edges are outside.
    if (px < area.getX() || px >= area.getRight() || py < area.getY() || py >= area.getBottom())
        return false;

    const auto r = cornerRadius;
    const auto innerWidth = juce::jmax (area.getWidth() - 2.0f * r, 0.0f);
    const auto innerHeight = juce::jmax (area.getHeight() - 2.0f * r, 0.0f);
    // The point is compared with the nearest point of the inner rectangle left after taking r off
    // each side. Example: area (0, 0, 40, 20), r 10: (2, 2) is 8 and 8 away, 128 > 100, a miss;
    // (5, 10) is 5 and 0 away, a hit.
    const auto dx = px - juce::jlimit (area.getX() + r, area.getX() + r + innerWidth, px);
    const auto dy = py - juce::jlimit (area.getY() + r, area.getY() + r + innerHeight, py);
    return dx * dx + dy * dy <= r * r;
}

//==============================================================================
KV3Toggle::KV3Toggle (const juce::String& name) : juce::Button (name)
{
    // Each click flips the toggle state.
    setClickingTogglesState (true);
}

bool KV3Toggle::hitTest (int x, int y)
{
    // A radius of half the height makes the hit area a stadium that matches the drawn pill.
    return hitsRoundedRectangle (getLocalBounds().toFloat(), (float) getHeight() * 0.5f, (float) x, (float) y);
}

void KV3Toggle::paintButton (juce::Graphics& g, bool, bool)
{
    drawPill (g, getLocalBounds().toFloat(), label, fontHeight, (float) getHeight() * 0.5f, getToggleState());
}

//==============================================================================
KV3RoundButton::KV3RoundButton (float cornerRadiusToUse) : cornerRadius (cornerRadiusToUse)
{
}

bool KV3RoundButton::hitTest (int x, int y)
{
    return hitsRoundedRectangle (getLocalBounds().toFloat(), cornerRadius, (float) x, (float) y);
}

//==============================================================================
KV3TrackButton::KV3TrackButton() : juce::Button ({})
{
}

juce::PopupMenu KV3TrackButton::createMenu() const
{
    // With no getSelectedId set, 0 is used and no item is ticked.
    const auto selected = getSelectedId != nullptr ? getSelectedId() : 0;

    juce::PopupMenu menu;
    for (int group = 1; group <= groupCount; ++group)
    {
        // Group g gives kick 2g - 1 and bass 2g: group 3 gives 5 and 6. All IDs are 1..8, so 0 is
        // left for a dismissed menu.
        const auto bassId = 2 * group;
        const auto kickId = 2 * group - 1;
        juce::PopupMenu groupMenu;
        groupMenu.addItem (bassId, "Bass", true, selected == bassId);
        groupMenu.addItem (kickId, "Kick", true, selected == kickId);
        menu.addSubMenu ("Group " + juce::String (group), groupMenu, true);
    }
    return menu;
}

void KV3TrackButton::handleMenuResult (juce::Component::SafePointer<KV3TrackButton> button, int result)
{
    // A dismissed menu returns 0. A button deleted while its menu was open reads as null through
    // the SafePointer.
    if (result <= 0 || button == nullptr || button->onSelect == nullptr)
        return;
    button->onSelect (result);
}

void KV3TrackButton::clicked()
{
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
    auto menu = createMenu();
    // the framework's menu windows do not look up their target's look-and-feel themselves
    menu.setLookAndFeel (&getLookAndFeel());
    menuWindow.show (menu, options, [safeThis = juce::Component::SafePointer<KV3TrackButton> (this)] (int result)
                     { handleMenuResult (safeThis, result); });
}

// Paints nothing of its own.
void KV3TrackButton::paintButton (juce::Graphics&, bool, bool)
{
}

//==============================================================================
KV3HeaderIconButton::KV3HeaderIconButton (const juce::String& name) : juce::Button (name)
{
    // Header icon buttons never take the keyboard focus when clicked.
    setWantsKeyboardFocus (false);
}

bool KV3HeaderIconButton::hitTest (int x, int y)
{
    // Hits only inside the circle whose radius is half the shorter side, so the corners outside
    // the ring miss.
    const auto dx = (float) x - (float) getWidth() * 0.5f;
    const auto dy = (float) y - (float) getHeight() * 0.5f;
    const auto radius = (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
    return dx * dx + dy * dy <= radius * radius;
}

juce::Colour KV3HeaderIconButton::ringColour (bool highlighted, bool down) noexcept
{
    if (down)
        return accent;
    // Hover uses the light accent at alpha 230, and idle uses grey at 140.
    return highlighted ? lightAccent.withAlpha ((juce::uint8) 230) : grey.withAlpha ((juce::uint8) 140);
}

juce::Colour KV3HeaderIconButton::iconColour (bool highlighted, bool down) noexcept
{
    // The icon keeps the ring's colour but replaces its alpha: opaque on hover or press, 191
    // otherwise.
    return ringColour (highlighted, down).withAlpha ((juce::uint8) (highlighted || down ? 255 : 191));
}

void KV3HeaderIconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    // The ring is inset by one unit so that its 1.2 stroke is not cut at the edges.
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0),
                                       (float) juce::jmax (getHeight() - 2, 0));
    g.setColour (ringColour (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.drawEllipse (area, 1.2f);

    g.setColour (iconColour (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    drawIcon (g, area);
}

//==============================================================================
KV3HelpButton::KV3HelpButton() : KV3HeaderIconButton ("help")
{
}

void KV3HelpButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> iconArea)
{
    g.setFont (getBoldFont (iconArea.getHeight() * 0.78f));
    // The ? is centred in the whole button; the icon area only sets the font height.
    g.drawText ("?", getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
KV3SizeButton::KV3SizeButton() : juce::Button ("size")
{
    setWantsKeyboardFocus (false);
    setTooltip ("Window size");
}

juce::PopupMenu KV3SizeButton::createMenu() const
{
    // The scale is rounded to a percent to tick an item: 1.25 ticks "125 %", and a scale that is
    // not in the list ticks nothing.
    const int current = juce::roundToInt ((getScale != nullptr ? getScale() : 1.0f) * 100.0f);
    juce::PopupMenu menu;
    for (int percent : kv3::windowSize::choices)
        menu.addItem (percent, juce::String (percent) + " %", true, percent == current);
    return menu;
}

void KV3SizeButton::handleMenuResult (juce::Component::SafePointer<KV3SizeButton> button, int result)
{
    if (result <= 0 || button == nullptr || button->onChoose == nullptr)
        return;
    button->onChoose (result);
}

void KV3SizeButton::clicked()
{
    auto menu = createMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menuWindow.show (menu, juce::PopupMenu::Options().withTargetComponent (this),
                     [safeThis = juce::Component::SafePointer<KV3SizeButton> (this)] (int result)
                     { handleMenuResult (safeThis, result); });
}

void KV3SizeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto colour = shouldDrawButtonAsHighlighted ? lightAccent : grey;
    const auto area = getLocalBounds().toFloat();
    g.setColour (colour);
    g.setFont (getRegularFont (11.0f));
    g.drawText (kv3::windowSize::percentText (getScale != nullptr ? getScale() : 1.0f),
                area.withTrimmedRight (10.0f), juce::Justification::centredRight, false);
    juce::Path arrow;
    const float cx = area.getRight() - 4.5f, cy = area.getCentreY();
    arrow.addTriangle (cx - 3.0f, cy - 1.5f, cx + 3.0f, cy - 1.5f, cx, cy + 2.0f);
    g.fillPath (arrow);
}

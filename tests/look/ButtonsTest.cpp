/*
 * Tests the editor's button widgets in two ways: it paints them into images and probes single
 * pixels or counts pixels near reference colours, and it calls hitTest at chosen points. drawPill
 * is checked in its off and on states and with empty input. KV3Toggle, KV3RoundButton and
 * KV3HelpButton are checked for their click shapes and state colours, and KV3TrackButton for its
 * two-level group menu and for how menu results reach onSelect. The last fixture places a track
 * button in a real test window and drives its popup through the modal component manager. That
 * fixture skips when there is no display, and its TearDown dismisses any menu and pumps messages
 * so that no menu outlives its test.
 */
#include "editor/widgets/KV3Buttons.h"
#include "look/PremiumLookAndFeel.h"

#include "WidgetHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using kv3look::brightest;
using kv3look::countNear;
using kv3look::near;
using kv3look::paintInto;

// Reference colours for the pixel checks below; near and countNear compare against them with the
// tolerance each call passes.
const juce::Colour accent { 0xFF00D4FF };
const juce::Colour lightAccent { 0xFF8FE9FF };
const juce::Colour grey { 0xFFA5A3A8 };
const juce::Colour black { 0xFF000000 };

/** The text's brightest pixel is the colour scaled by its coverage. */
bool textColourIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Antialiased text painted over black comes out as the colour times its coverage, so the
    // brightest pixel's blue channel gives the coverage and red and green must match the scaled
    // colour within 6. For grey (blue 168), a brightest pixel with blue 150 gives coverage 0.89,
    // so its red must lie within 6 of 165 × 0.89 ≈ 147. A coverage of 0.7 or less fails the check,
    // so the text must have at least one mostly covered pixel.
    const auto c = brightest (image, area);
    const auto coverage = (float) c.getBlue() / (float) colour.getBlue();
    return coverage > 0.7f && std::abs ((float) c.getRed() - (float) colour.getRed() * coverage) < 6.0f
        && std::abs ((float) c.getGreen() - (float) colour.getGreen() * coverage) < 6.0f;
}

// paintInto draws over black. The probes at the middle of the top edge and inside the left end
// must stay black, which shows that the off pill has neither an outline nor a fill, and the accent
// count shows that nothing in the image is cyan.
TEST (Pill, OffDrawsOnlyTheGreyLabel)
{
    const auto image = paintInto (96, 31, [] (juce::Graphics& g) { drawPill (g, { 0, 0, 96, 31 }, "HPF", 14.0f, 15.5f, false); });

    EXPECT_TRUE (textColourIs (image, { 30, 5, 36, 21 }, grey));
    EXPECT_TRUE (near (image.getPixelAt (48, 0), black));
    EXPECT_TRUE (near (image.getPixelAt (10, 15), black));
    EXPECT_EQ (countNear (image, image.getBounds(), accent, 60), 0);
}

TEST (Pill, OnAddsDarkCyanFillCyanOutlineAndLightCyanLabel)
{
    const auto image = paintInto (96, 31, [] (juce::Graphics& g) { drawPill (g, { 0, 0, 96, 31 }, "HPF", 14.0f, 15.5f, true); });

    // 0x470E4F5E over black
    EXPECT_TRUE (near (image.getPixelAt (10, 15), juce::Colour (0xFF04161A), 2));
    // Rows 0 and 30 across the middle of the pill are the top and bottom of the outline, and their
    // brightest pixel must be close to the accent.
    EXPECT_TRUE (near (brightest (image, { 40, 0, 16, 1 }), accent, 16));
    EXPECT_TRUE (near (brightest (image, { 40, 30, 16, 1 }), accent, 16));
    EXPECT_TRUE (textColourIs (image, { 30, 5, 36, 21 }, lightAccent));
    EXPECT_TRUE (near (image.getPixelAt (0, 0), black)); // rounded corner stays clear
}

TEST (Pill, EmptyAreaOrTextDrawsNoLabel)
{
    // A zero-width area must leave every one of the 40 × 20 pixels exactly black, even in the on
    // state, so an empty pill paints neither a fill nor a label.
    const auto empty = paintInto (40, 20, [] (juce::Graphics& g) { drawPill (g, { 0, 0, 0, 20 }, "X", 14.0f, 5.0f, true); });
    EXPECT_EQ (countNear (empty, empty.getBounds(), black, 0), 40 * 20);

    // An empty label in the off state paints nothing at all, because the off pill has no
    // background of its own.
    const auto noText = paintInto (40, 20, [] (juce::Graphics& g) { drawPill (g, { 0, 0, 40, 20 }, {}, 14.0f, 10.0f, false); });
    EXPECT_EQ (countNear (noText, noText.getBounds(), black, 0), 40 * 20);
}

// A new toggle flips its state on click, uses font height 10 and has no label; the test then sets
// a label and a size and compares snapshots taken before and after a click.
TEST (Toggle, ClickFlipsAndThePaintFollowsTheState)
{
    KV3Toggle toggle;
    EXPECT_TRUE (toggle.getClickingTogglesState());
    EXPECT_FLOAT_EQ (toggle.fontHeight, 10.0f);
    EXPECT_TRUE (toggle.label.isEmpty());

    toggle.label = "SIDE CHAIN";
    toggle.fontHeight = 14.0f;
    toggle.setBounds (0, 0, 96, 31);
    const auto off = kv3look::snapshot (toggle);
    // triggerClick posts its click rather than handling it at once, so the message loop is pumped
    // until the state turns on.
    toggle.triggerClick();
    kv3look::pumpUntil ([&] { return toggle.getToggleState(); });
    ASSERT_TRUE (toggle.getToggleState());
    const auto on = kv3look::snapshot (toggle);

    // Unlike paintInto, a snapshot keeps alpha. Inside the left end of the capsule the off state
    // is fully transparent, and the on state holds the semi-transparent fill itself rather than
    // that fill blended over black as in the pill test.
    EXPECT_EQ (off.getPixelAt (6, 15).getAlpha(), 0);
    EXPECT_GT (on.getPixelAt (6, 15).getAlpha(), 0x40);
    EXPECT_TRUE (near (on.getPixelAt (6, 15), juce::Colour (0x470E4F5E), 2));
}

// A probe point and whether hitTest must accept it.
struct HitCase
{
    int x, y;
    bool hits;
};

TEST (Toggle, OnlyTheCapsuleTakesClicks)
{
    KV3Toggle toggle;
    toggle.setBounds (0, 0, 96, 31); // radius 15.5
    // The capsule's ends are half circles of radius 15.5, so its straight top edge spans x = 15.5
    // to 80.5; (15, 0) falls outside the curve and (16, 0) inside. Points just past the left
    // curve, in the lower right corner, or at x = 96 beyond the bounds are refused.
    for (const auto& c : { HitCase { 1, 1, false }, HitCase { 48, 15, true }, HitCase { 95, 15, true },
                           HitCase { 96, 15, false }, HitCase { 15, 0, false }, HitCase { 16, 0, true },
                           HitCase { 94, 29, false }, HitCase { 0, 15, false }, HitCase { 1, 15, true } })
        EXPECT_EQ (toggle.hitTest (c.x, c.y), c.hits) << c.x << "," << c.y;
}

TEST (RoundButton, OnlyTheRoundedRectangleTakesClicks)
{
    KV3RoundButton learn (11.0f);
    EXPECT_FLOAT_EQ (learn.cornerRadius, 11.0f);
    learn.setBounds (0, 0, 111, 40);
    // The corner circles have radius 11 with the top-left one centred on (11, 11). Point (2, 2)
    // lies 12.7 from that centre and is refused, while (4, 4) lies 9.9 away and hits; (11, 0) and
    // (0, 11) touch the straight edges.
    for (const auto& c : { HitCase { 0, 0, false }, HitCase { 2, 2, false }, HitCase { 4, 4, true },
                           HitCase { 11, 0, true }, HitCase { 0, 11, true }, HitCase { 110, 39, false },
                           HitCase { 55, 20, true }, HitCase { 111, 20, false } })
        EXPECT_EQ (learn.hitTest (c.x, c.y), c.hits) << c.x << "," << c.y;
}

TEST (HelpButton, OnlyTheCircleTakesClicksAndItTakesNoFocus)
{
    KV3HelpButton help;
    // The 16 × 16 button is a circle of radius 8 around (8, 8). Point (1, 2) lies 9.2 away and
    // misses, while the edge points (8, 0) and (15, 8) still hit; the button also refuses keyboard
    // focus.
    help.setBounds (0, 0, 16, 16);
    EXPECT_FALSE (help.getWantsKeyboardFocus());
    for (const auto& c : { HitCase { 0, 0, false }, HitCase { 8, 0, true }, HitCase { 15, 8, true },
                           HitCase { 1, 2, false }, HitCase { 8, 8, true } })
        EXPECT_EQ (help.hitTest (c.x, c.y), c.hits) << c.x << "," << c.y;
}

// The strongest ring pixel and the strongest icon pixel found in one painted state of the help
// button.
struct RingAndIcon
{
    juce::Colour ring;    // the most opaque ring pixel
    juce::Colour icon;    // the most opaque pixel of the "?"
};

// Paints a 64 × 64 help button in the given state and sorts each pixel by the distance of its
// centre from (32, 32). Pixels farther than 27 count as ring and nearer ones as icon, and each
// slot keeps the most opaque pixel seen, with the first one winning a tie. Both slots start fully
// transparent, so a zone with no painted pixel stays at alpha 0.
RingAndIcon paintHelp (juce::Button::ButtonState state)
{
    KV3HelpButton help;
    help.setBounds (0, 0, 64, 64);
    help.setState (state);
    const auto image = kv3look::snapshot (help);

    RingAndIcon result { juce::Colour (0x00000000), juce::Colour (0x00000000) };
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto dx = (float) x + 0.5f - 32.0f;
            const auto dy = (float) y + 0.5f - 32.0f;
            // For example, pixel (3, 32) has its centre at dx = -28.5, so it counts as ring.
            auto& slot = std::sqrt (dx * dx + dy * dy) > 27.0f ? result.ring : result.icon;
            if (c.getAlpha() > slot.getAlpha())
                slot = c;
        }
    return result;
}

TEST (HelpButton, RingAndIconBrightenUnderTheMouseAndTurnCyanWhenPressed)
{
    const auto rest = paintHelp (juce::Button::buttonNormal);
    const auto over = paintHelp (juce::Button::buttonOver);
    const auto down = paintHelp (juce::Button::buttonDown);

    // the "?" is large enough to have fully covered pixels
    EXPECT_TRUE (near (rest.icon, juce::Colour (0xBFA5A3A8), 3));
    EXPECT_TRUE (near (over.icon, juce::Colour (0xFF8FE9FF), 3));
    EXPECT_TRUE (near (down.icon, juce::Colour (0xFF00D4FF), 3));

    // the 1.2-pixel ring has the same coverage in every state: compare alphas against pressed (255)
    const auto pressedCoverage = (float) down.ring.getAlpha() / 255.0f;
    ASSERT_GT (pressedCoverage, 0.5f);
    EXPECT_NEAR ((float) rest.ring.getAlpha(), 140.0f * pressedCoverage, 4.0f);
    EXPECT_NEAR ((float) over.ring.getAlpha(), 230.0f * pressedCoverage, 4.0f);
    // Setting alpha to 255 removes the coverage so that only the hue of each state is compared.
    EXPECT_TRUE (near (rest.ring.withAlpha ((juce::uint8) 255), grey, 4));
    EXPECT_TRUE (near (over.ring.withAlpha ((juce::uint8) 255), lightAccent, 4));
    EXPECT_TRUE (near (down.ring.withAlpha ((juce::uint8) 255), accent, 4));
}

//==============================================================================
struct MenuEntry
{
    juce::String group;
    juce::String item;
    int id;
    bool ticked;
};

// Walks the top-level items in order and gathers each submenu's items as MenuEntry values. Every
// top-level item must be enabled, and items without a submenu are skipped.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator groups (menu); groups.next();)
    {
        const auto& group = groups.getItem();
        EXPECT_TRUE (group.isEnabled);
        if (group.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator items (*group.subMenu); items.next();)
            entries.push_back ({ group.text, items.getItem().text, items.getItem().itemID, items.getItem().isTicked });
    }
    return entries;
}

TEST (TrackButton, MenuListsBassAndKickForFourGroupsAndTicksTheCurrentChoice)
{
    KV3TrackButton track;
    // Ids follow Kick = 2g - 1 and Bass = 2g for group g, so id 6 is Bass in group 3.
    track.getSelectedId = [] { return 6; }; // group 3, Bass
    const auto entries = entriesOf (track.createMenu());

    // Within each group Bass comes first even though Kick has the lower id, so entries 2g-2 and
    // 2g-1 hold Bass and Kick.
    ASSERT_EQ (entries.size(), 8u);
    for (int group = 1; group <= 4; ++group)
    {
        const auto& bass = entries[(size_t) (2 * group - 2)];
        const auto& kick = entries[(size_t) (2 * group - 1)];
        EXPECT_EQ (bass.group, "Group " + juce::String (group));
        EXPECT_EQ (bass.item, "Bass");
        EXPECT_EQ (bass.id, 2 * group);
        EXPECT_EQ (kick.item, "Kick");
        EXPECT_EQ (kick.id, 2 * group - 1);
        EXPECT_EQ (bass.ticked, group == 3);
        EXPECT_FALSE (kick.ticked);
    }

    // With no getSelectedId callback the menu still builds, and it ticks nothing.
    track.getSelectedId = nullptr;
    for (const auto& entry : entriesOf (track.createMenu()))
        EXPECT_FALSE (entry.ticked);
}

TEST (TrackButton, ResultsReachOnSelectOnlyForAChoiceOfALiveButton)
{
    // The static handler takes a SafePointer so that a result arriving after the button is gone
    // can be checked. Results 0 and -1 must not reach onSelect, id 3 must reach it exactly once,
    // and id 5 must not reach it either with a null onSelect or with a deleted button.
    testing::MockFunction<void (int)> selected;
    auto track = std::make_unique<KV3TrackButton>();
    track->onSelect = selected.AsStdFunction();
    juce::Component::SafePointer<KV3TrackButton> safeTrack (track.get());

    EXPECT_CALL (selected, Call (3)).Times (1);
    KV3TrackButton::handleMenuResult (safeTrack, 0);
    KV3TrackButton::handleMenuResult (safeTrack, -1);
    KV3TrackButton::handleMenuResult (safeTrack, 3);

    track->onSelect = nullptr;
    KV3TrackButton::handleMenuResult (safeTrack, 5);
    track.reset();
    KV3TrackButton::handleMenuResult (safeTrack, 5);
}

// A track button in a real window with its selection pinned to id 6. selected is a StrictMock, so
// any test that sets no expectation fails if onSelect is called at all.
class TrackMenuInWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! kv3look::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<kv3look::TestWindow>();
        track.setBounds (200, 20, 104, 34);
        window->addAndMakeVisible (track);
        track.getSelectedId = [] { return 6; };
        track.onSelect = selected.AsStdFunction();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        kv3look::pumpMessages (20);
    }

    // Returns the topmost modal component, which is the open popup menu when there is one, and
    // null otherwise.
    static juce::Component* activeMenu()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
    }

    void openMenu()
    {
        window->click (track.getBounds().getCentre().toFloat());
        ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    }

    // Sends one key to the menu and pumps messages so that the menu's follow-up work finishes
    // before the next key.
    static void keyToMenu (int keyCode)
    {
        // the deepest open menu is the one the keyboard talks to
        auto& modal = *juce::ModalComponentManager::getInstance();
        auto* menu = modal.getModalComponent (0);
        ASSERT_NE (menu, nullptr);
        menu->keyPressed (juce::KeyPress (keyCode));
        kv3look::pumpMessages (30);
    }

    PremiumLookAndFeel lookAndFeel;
    std::unique_ptr<kv3look::TestWindow> window;
    KV3TrackButton track;
    testing::StrictMock<testing::MockFunction<void (int)>> selected;
};

TEST_F (TrackMenuInWindow, DismissingTheMenuChangesNothing)
{
    openMenu();
    EXPECT_GT (activeMenu()->getScreenBounds().getY(), track.getScreenBounds().getY()); // opens downwards
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (kv3look::pumpUntil ([] { return activeMenu() == nullptr; }));
    kv3look::pumpMessages (30);
}

TEST_F (TrackMenuInWindow, ChoosingKickInGroupTwoPassesIdThree)
{
    openMenu();
    EXPECT_CALL (selected, Call (3)).Times (1);
    keyToMenu (juce::KeyPress::downKey);  // Group 1
    keyToMenu (juce::KeyPress::downKey);  // Group 2
    keyToMenu (juce::KeyPress::rightKey); // its sub-menu, on "Bass"
    keyToMenu (juce::KeyPress::downKey);  // "Kick"
    keyToMenu (juce::KeyPress::returnKey);
    EXPECT_TRUE (kv3look::pumpUntil ([] { return activeMenu() == nullptr; }));
    kv3look::pumpMessages (30);
}

// The look and feel is set on the window before the menu opens so that the popup inherits it. The
// border colour at (0, 0), a panel colour over more than half the pixels and the highlight on
// "Group 1" are then checked, and the window drops the look and feel before the test ends.
TEST_F (TrackMenuInWindow, TheOpenMenuIsDrawnInTheWindowsStyle)
{
    window->setLookAndFeel (&lookAndFeel);
    openMenu();
    keyToMenu (juce::KeyPress::downKey); // highlights "Group 1"
    auto* menu = activeMenu();
    const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
    const auto area = image.getBounds();

    EXPECT_TRUE (near (image.getPixelAt (0, 0), juce::Colour (0xFF3A3D43)));
    EXPECT_GT (countNear (image, area, juce::Colour (0xFF191A1E), 0), area.getWidth() * area.getHeight() / 2);
    EXPECT_GT (countNear (image, area, juce::Colour (0xFF0E4F5E), 0), 200);
    window->setLookAndFeel (nullptr);
}

// A second button opens its menu and is destroyed while its submenu is showing. Return is sent
// only if a menu is still open, and the selection must never be reported for the destroyed button.
TEST_F (TrackMenuInWindow, AResultAfterTheButtonIsGoneIsIgnored)
{
    auto doomed = std::make_unique<KV3TrackButton>();
    doomed->setBounds (20, 20, 104, 34);
    window->addAndMakeVisible (*doomed);
    auto reported = false;
    doomed->onSelect = [&reported] (int) { reported = true; };

    window->click (doomed->getBounds().getCentre().toFloat());
    ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    keyToMenu (juce::KeyPress::downKey);
    keyToMenu (juce::KeyPress::rightKey);
    doomed.reset();
    if (activeMenu() != nullptr)
        keyToMenu (juce::KeyPress::returnKey);
    kv3look::pumpMessages (50);
    EXPECT_FALSE (reported);
}
} // namespace

/*
 * Tests KV3Slider knobs as the editor sets them up with setupKnob and binds them to a
 * KV3AudioProcessor parameter through a SliderAttachment. KnobFixture owns the processor, a plain
 * editor component, the knob and its attachment, and destroyKnob releases the attachment before
 * the knob it is bound to. The plain tests cover setup, value text, the hit circle, the value menu
 * and its results, knob labels, and the inline value bubble's width and drawing. KnobInWindow adds
 * a test window and drives real mouse and key events through drags, modifier clicks, the popup
 * menu and the typed-value bubble, pumping the message loop wherever the knob acts asynchronously.
 */
#include "editor/widgets/KV3Slider.h"
#include "frame/KV3AudioProcessor.h"
#include "look/PremiumLookAndFeel.h"

#include "WidgetHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

/** A knob set up by the editor's helper and bound to a real processor's parameter. */
class KnobFixture : public testing::Test
{
protected:
    // Builds a fresh knob in the editor, binds it to parameterId and places it at (150, 150) at 64
    // × 64. The old attachment is not released here, so the loops call destroyKnob before
    // attaching again.
    void attach (const juce::String& parameterId, const juce::String& suffix = {})
    {
        knob = std::make_unique<KV3Slider>();
        setupKnob (editor, processor.getParameterTree(), *knob, parameterId, suffix);
        attachment = std::make_unique<SliderAttachment> (processor.getParameterTree(), parameterId, *knob);
        knob->setBounds (150, 150, 64, 64);
        attachedId = parameterId;
    }

    // The attachment goes first because it stays bound to the knob until it is destroyed.
    void destroyKnob()
    {
        attachment.reset();
        knob.reset();
    }

    // Reads the parameter's current value in its own units, for example 300 for pivot set to 300
    // Hz, so tests can see what actually reached the processor.
    float parameterValue()
    {
        return processor.getParameterTree().getRawParameterValue (attachedId)->load();
    }

    void TearDown() override { destroyKnob(); }

    KV3AudioProcessor processor;
    juce::Component editor;
    std::unique_ptr<KV3Slider> knob;
    std::unique_ptr<SliderAttachment> attachment;
    juce::String attachedId;
};

TEST_F (KnobFixture, SetupMakesARotaryKnobOfTheEditorNamedAfterItsParameter)
{
    attach ("pivot", " Hz");

    EXPECT_EQ (knob->getParentComponent(), &editor);
    EXPECT_TRUE (knob->isVisible());
    EXPECT_FALSE (knob->getWantsKeyboardFocus());
    EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob->getName(), "pivot");
    EXPECT_EQ (knob->getTextValueSuffix(), " Hz");
    // Pivot's default of 100 becomes the knob's reset value and its double-click return value.
    EXPECT_DOUBLE_EQ (knob->getDefaultValue(), 100.0);
    EXPECT_TRUE (knob->isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob->getDoubleClickReturnValue(), 100.0);
    // 250 pixels of drag span the whole range; the drag test below relies on this figure.
    EXPECT_EQ (knob->getMouseDragSensitivity(), 250);
    EXPECT_EQ (knob->findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xFFE0E0E0));
}

// With an unknown id the name is still set, but there is no default to read, so no reset value or
// double-click return is set up.
TEST_F (KnobFixture, AnUnknownParameterLeavesTheResetAtItsDefaults)
{
    KV3Slider orphan;
    setupKnob (editor, processor.getParameterTree(), orphan, "no_such_parameter");
    EXPECT_EQ (orphan.getName(), "no_such_parameter");
    EXPECT_DOUBLE_EQ (orphan.getDefaultValue(), 0.0);
    EXPECT_FALSE (orphan.isDoubleClickReturnEnabled());
}

// Each parameter rounds in its own way: whole numbers for pivot, hpf_freq, gravity and dyn_thresh,
// one decimal for slope, sc_ratio, gain and volume. The suffix follows the number as given, so the
// ratio reads "4.0:1" with no space.
TEST_F (KnobFixture, ValueTextDependsOnTheParameter)
{
    struct Case
    {
        const char* id;
        const char* suffix;
        double value;
        const char* text;
    };
    for (const auto& c : { Case { "pivot", " Hz", 120.4, "120 Hz" }, Case { "hpf_freq", " Hz", 29.6, "30 Hz" },
                           Case { "gravity", " %", -12.6, "-13 %" }, Case { "dyn_thresh", " dB", -3.0, "-3 dB" },
                           Case { "slope", "", 0.707, "0.7" }, Case { "sc_ratio", ":1", 4.0, "4.0:1" },
                           Case { "gain", " dB", -3.04, "-3.0 dB" }, Case { "volume", " dB", 12.26, "12.3 dB" } })
    {
        attach (c.id, c.suffix);
        EXPECT_EQ (knob->getTextFromValue (c.value), c.text) << c.id;
        destroyKnob();
    }

    // any other knob keeps the framework's text: the attachment's parameter text
    attach ("tp_ceiling");
    auto* parameter = processor.getParameterTree().getParameter ("tp_ceiling");
    EXPECT_EQ (knob->getTextFromValue (-1.5), parameter->getText (parameter->convertTo0to1 (-1.5f), 0));
}

TEST_F (KnobFixture, OnlyTheInnerCircleTakesClicks)
{
    attach ("gravity");
    struct Case
    {
        int x, y;
        bool hits;
    };
    // 64 x 64: radius 30 around (32, 32)
    for (const auto& c : { Case { 3, 3, false }, Case { 32, 32, true }, Case { 32, 2, true }, Case { 32, 1, false },
                           Case { 62, 32, true }, Case { 63, 32, false }, Case { 60, 60, false } })
        EXPECT_EQ (knob->hitTest (c.x, c.y), c.hits) << c.x << "," << c.y;
}

// The value menu must list exactly four items with ids 1 to 4 and one separator, whatever their
// order against it.
TEST_F (KnobFixture, ValueMenuOffersResetCopyPasteAndTyping)
{
    attach ("gravity");
    std::vector<std::pair<int, juce::String>> items;
    auto separators = 0;
    const auto menu = knob->createValueMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().isSeparator)
            ++separators;
        else
            items.emplace_back (it.getItem().itemID, it.getItem().text);
    }
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Reset to Default" }, { 2, "Copy Value" },
                                                               { 3, "Paste Value" }, { 4, "Type Value..." } };
    EXPECT_EQ (items, expected);
    EXPECT_EQ (separators, 1);
}

TEST_F (KnobFixture, ResetFromTheMenuReachesTheParameter)
{
    attach ("pivot", " Hz");
    knob->setValue (300.0, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (parameterValue(), 300.0f);

    // A result of 0 means the menu was dismissed and must leave the parameter at 300; resetItem
    // returns it to pivot's default of 100.
    knob->handleValueMenuResult (0); // dismissed
    EXPECT_FLOAT_EQ (parameterValue(), 300.0f);
    knob->handleValueMenuResult (KV3Slider::resetItem);
    EXPECT_FLOAT_EQ (parameterValue(), 100.0f);
}

TEST (KnobLabels, SitOverTheCaptionCentredUnderTheirKnob)
{
    juce::Component editor;
    juce::OwnedArray<KnobLabel> labels;
    auto gravity = std::make_unique<KV3Slider>();
    KV3Slider pivot;
    editor.addAndMakeVisible (*gravity);
    editor.addAndMakeVisible (pivot);
    gravity->setBounds (266, 353, 100, 100);
    pivot.setBounds (66, 398, 64, 64);

    // The 468 argument sets the label's centre y, while 0 falls back to the knob's bottom plus 14.
    // Gravity is centred at x 316 and y 468, giving a 90 × 16 box at (271, 460), and pivot's
    // bottom of 462 gives centre y 476 and top 468.
    auto& gravityLabel = addKnobLabel (editor, labels, *gravity, 468, "EQ tilt / low-end weight");
    auto& pivotLabel = addKnobLabel (editor, labels, pivot, 0, "Center frequency (Pivot)");
    ASSERT_EQ (labels.size(), 2);
    EXPECT_EQ (gravityLabel.getParentComponent(), &editor);
    EXPECT_TRUE (gravityLabel.isVisible());
    EXPECT_EQ (gravityLabel.getTooltip(), "EQ tilt / low-end weight");

    for (auto* label : labels)
        label->placeUnderKnob();
    EXPECT_EQ (gravityLabel.getBounds(), juce::Rectangle<int> (271, 460, 90, 16));
    EXPECT_EQ (pivotLabel.getBounds(), juce::Rectangle<int> (53, 468, 90, 16)); // centre: bottom + 14

    // The label takes clicks itself but keeps them from children, so its tooltip shows.
    bool interceptsSelf = false, interceptsChildren = true;
    gravityLabel.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_TRUE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);

    // Once its knob is destroyed, placeUnderKnob must leave the label where it was instead of
    // following the knob's last bounds.
    const auto before = gravityLabel.getBounds();
    gravity->setBounds (0, 0, 10, 10);
    gravity.reset();
    gravityLabel.placeUnderKnob();
    EXPECT_EQ (gravityLabel.getBounds(), before);
}

TEST (ValueBubble, WidthFollowsTheTextWithinLimits)
{
    // Widths are clamped to between 34 and 90 pixels; a single digit gets the minimum and 30
    // eights the maximum.
    EXPECT_EQ (InlineValueBubble::widthForText ("5"), 34);
    EXPECT_EQ (InlineValueBubble::widthForText (juce::String::repeatedString ("8", 30)), 90);
    const auto width = InlineValueBubble::widthForText ("-12.50");
    EXPECT_GT (width, 34);
    EXPECT_LT (width, 90);
}

TEST (ValueBubble, DrawsADarkBubbleWithItsArrowDown)
{
    InlineValueBubble bubble;
    bubble.setBounds (0, 0, 50, 28);
    // The editor sits 6 pixels in and 1 down inside a 50 × 28 bubble; hiding it lets the snapshot
    // show the bubble's own body, the arrow at y 24 below the body, clear space beside the arrow,
    // and the border at x 1.
    EXPECT_EQ (bubble.editor.getBounds(), juce::Rectangle<int> (6, 1, 38, 20));
    bubble.editor.setVisible (false);
    const auto image = kv3look::snapshot (bubble);
    EXPECT_TRUE (kv3look::near (image.getPixelAt (25, 10), juce::Colour (0xFF17181C)));
    EXPECT_TRUE (kv3look::near (image.getPixelAt (25, 24), juce::Colour (0xFF17181C))); // the arrow
    EXPECT_EQ (image.getPixelAt (5, 25).getAlpha(), 0);
    EXPECT_TRUE (kv3look::near (image.getPixelAt (1, 10), juce::Colour (0xFF4A4A4A), 30));
}

//==============================================================================
/** The knob inside an editor inside a window on the (virtual) display, driven by real mouse and
    key events. */
class KnobInWindow : public KnobFixture
{
protected:
    // Without a display the whole test is skipped; otherwise the editor fills part of a real test
    // window.
    void SetUp() override
    {
        if (! kv3look::hasDisplay())
            GTEST_SKIP() << "no display";
        window = std::make_unique<kv3look::TestWindow>();
        editor.setBounds (0, 0, 400, 300);
        window->addAndMakeVisible (editor);
    }

    // Menus are dismissed and messages pumped before the knob and the window go, so that no
    // pending menu callback finds them gone.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        kv3look::pumpMessages (10);
        destroyKnob();
        window.reset();
    }

    juce::Point<float> knobCentre() const { return knob->getBounds().getCentre().toFloat(); }

    // Counts only bubbles that are direct children of the window, which is where the knob adds its
    // bubble.
    int bubblesInWindow() const
    {
        auto count = 0;
        for (auto* child : window->getChildren())
            count += dynamic_cast<InlineValueBubble*> (child) != nullptr ? 1 : 0;
        return count;
    }

    // Opens the value bubble by double-clicking and waits until its editor has keyboard focus,
    // since typing before then would be lost.
    void openBubble()
    {
        window->doubleClick (knobCentre());
        ASSERT_NE (knob->getValueBubble(), nullptr);
        ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble()->editor.hasKeyboardFocus (false); }));
    }

    /** Types into the open bubble and presses Return; the bubble's key handling is asynchronous. */
    void typeAndReturn (const juce::String& text)
    {
        window->type (text);
        window->sendKey (juce::KeyPress (juce::KeyPress::returnKey));
        // Waits for the bubble to close without asserting, so callers check the result themselves.
        kv3look::pumpUntil ([this] { return knob->getValueBubble() == nullptr; }, 1000);
    }

    static juce::Component* activeMenu()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
    }

    PremiumLookAndFeel lookAndFeel;
    std::unique_ptr<kv3look::TestWindow> window;
};

TEST_F (KnobInWindow, ShiftMakesTheRestOfADragFourTimesFinerUntilRelease)
{
    attach ("gravity", " %"); // -50..50, at 0: the middle
    const auto start = knobCentre();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    // With 250 pixels for the range of 100, 40 pixels add 16. Shift switches to 1000 pixels, so
    // the next 40 add 4 (to 20), 25 plain pixels add 10 (to 30), and 5 more with Shift add 0.5 (to
    // 30.5). Release restores 250 even while Shift is still held.
    window->press (start);
    window->dragTo (start.translated (0.0f, -20.0f));
    window->dragTo (start.translated (0.0f, -40.0f)); // 40 of 250 pixels: +16 %
    EXPECT_NEAR (knob->getValue(), 16.0, 0.02);

    // the framework sends no event for a key alone: the next movement runs at the new sensitivity
    window->dragTo (start.translated (0.0f, -80.0f), shift); // 40 of 1000 pixels: +4 %
    EXPECT_TRUE (knob->isFineDragActive());
    EXPECT_EQ (knob->getMouseDragSensitivity(), 1000);
    EXPECT_NEAR (knob->getValue(), 20.0, 0.02);

    window->dragTo (start.translated (0.0f, -105.0f)); // Shift up mid-drag: 25 of 250 pixels
    EXPECT_NEAR (knob->getValue(), 30.0, 0.02);

    window->dragTo (start.translated (0.0f, -110.0f), shift);
    EXPECT_NEAR (knob->getValue(), 30.5, 0.02);
    window->release (start.translated (0.0f, -110.0f), juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (knob->isFineDragActive());
    EXPECT_EQ (knob->getMouseDragSensitivity(), 250);
    EXPECT_NEAR (parameterValue(), 30.5f, 0.02f);
}

TEST_F (KnobInWindow, DraggingShowsTheValueInADarkBubbleAboveTheKnob)
{
    window->setLookAndFeel (&lookAndFeel);
    attach ("gravity", " %");
    // Placing the knob near the top leaves more room below, yet the drag bubble must still appear
    // above the knob, centred within 2 pixels.
    knob->setTopLeftPosition (150, 40); // more room below than above
    const auto start = knobCentre();
    window->press (start);
    window->dragTo (start.translated (0.0f, 30.0f));

    juce::BubbleComponent* popup = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* bubble = dynamic_cast<juce::BubbleComponent*> (child))
            popup = bubble;
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->isVisible());
    EXPECT_LT (popup->getBounds().getCentreY(), knob->getY()); // above only
    EXPECT_NEAR (popup->getBounds().getCentreX(), knob->getBounds().getCentreX(), 2);
    const auto image = kv3look::snapshot (*popup);
    EXPECT_GT (kv3look::countNear (image, image.getBounds(), juce::Colour (0xFF17181C), 0), 100);

    window->release (start.translated (0.0f, 30.0f));
    window->setLookAndFeel (nullptr);
}

TEST_F (KnobInWindow, CornerClicksFallThroughToTheEditor)
{
    attach ("gravity", " %");
    // (3, 3) lies outside the knob's hit circle, so the press and drag go to the editor and
    // gravity stays at 0.
    window->press (knob->getPosition().toFloat() + juce::Point<float> (3.0f, 3.0f));
    window->dragTo (knob->getPosition().toFloat() + juce::Point<float> (3.0f, -60.0f));
    window->release (knob->getPosition().toFloat() + juce::Point<float> (3.0f, -60.0f));
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.0);
}

TEST_F (KnobInWindow, CtrlClickAndAltClickReturnToTheDefault)
{
    attach ("pivot", " Hz");
    // Both Ctrl-click and Alt-click must return pivot from 300 to its default of 100, on the knob
    // and in the parameter.
    for (auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        knob->setValue (300.0, juce::sendNotificationSync);
        window->click (knobCentre(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | modifier));
        kv3look::pumpMessages (5);
        EXPECT_DOUBLE_EQ (knob->getValue(), 100.0) << modifier;
        EXPECT_FLOAT_EQ (parameterValue(), 100.0f) << modifier;
        window->forgetClicks();
    }
}

TEST_F (KnobInWindow, DraggingOnAfterACtrlResetOrARightClickLeavesTheValue)
{
    attach ("gravity", " %");
    const auto start = knobCentre();
    window->press (start);
    window->dragTo (start.translated (0.0f, -40.0f));
    window->release (start.translated (0.0f, -40.0f));
    ASSERT_NEAR (knob->getValue(), 16.0, 0.02);
    window->forgetClicks();

    // A Ctrl press resets gravity to 0 and the rest of that drag must not move it; a right-button
    // drag must not move it either.
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    window->press (start, ctrl);
    window->dragTo (start.translated (0.0f, -30.0f), ctrl);
    window->dragTo (start.translated (0.0f, -60.0f), ctrl);
    window->release (start.translated (0.0f, -60.0f), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.0);
    window->forgetClicks();

    window->press (start, juce::ModifierKeys::rightButtonModifier);
    window->dragTo (start.translated (0.0f, -50.0f), juce::ModifierKeys::rightButtonModifier);
    window->release (start.translated (0.0f, -50.0f));
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.0);
}

TEST_F (KnobInWindow, RightClickOpensTheValueMenuWithoutTouchingTheValue)
{
    attach ("pivot", " Hz");
    knob->setValue (300.0, juce::sendNotificationSync);
    window->setLookAndFeel (&lookAndFeel);
    window->click (knobCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    EXPECT_DOUBLE_EQ (knob->getValue(), 300.0);

    // drawn in the window's style: the dark panel
    const auto menuImage = kv3look::snapshot (*activeMenu());
    EXPECT_GT (kv3look::countNear (menuImage, menuImage.getBounds(), juce::Colour (0xFF191A1E), 0),
               menuImage.getWidth() * menuImage.getHeight() / 2);

    // keyboard through the real menu: first item
    activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValue() == 100.0; }));
    EXPECT_FLOAT_EQ (parameterValue(), 100.0f);
    window->setLookAndFeel (nullptr);
}

TEST_F (KnobInWindow, TypeValueFromTheMenuOpensAnEntryThatStaysOpen)
{
    attach ("pivot", " Hz");
    window->click (knobCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    // Four presses land on "Type Value...", the fourth of the four items.
    for (int i = 0; i < 4; ++i) // the separator is skipped
        activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble() != nullptr; }));

    // After 100 more messages the bubble must still be open and focused, so the closing menu must
    // not take focus back from it.
    kv3look::pumpMessages (100);
    ASSERT_NE (knob->getValueBubble(), nullptr);
    EXPECT_TRUE (knob->getValueBubble()->editor.hasKeyboardFocus (false));
    typeAndReturn ("80");
    EXPECT_DOUBLE_EQ (knob->getValue(), 80.0);
}

// A dismissed menu must leave the value at 300, and a menu whose knob is destroyed before Return
// must not write to the parameter.
TEST_F (KnobInWindow, DismissedMenuAndAMenuOutlivingItsKnobChangeNothing)
{
    attach ("pivot", " Hz");
    knob->setValue (300.0, juce::sendNotificationSync);
    window->click (knobCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    juce::PopupMenu::dismissAllActiveMenus();
    kv3look::pumpMessages (30);
    EXPECT_DOUBLE_EQ (knob->getValue(), 300.0);

    window->forgetClicks();
    window->click (knobCentre(), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (kv3look::pumpUntil ([] { return activeMenu() != nullptr; }));
    activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    destroyKnob();
    if (activeMenu() != nullptr)
        activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    kv3look::pumpMessages (50);
    EXPECT_FLOAT_EQ (parameterValue(), 300.0f);
}

TEST_F (KnobInWindow, CopyGivesFourDecimalsAndPasteTakesTheLeadingNumber)
{
    attach ("slope");
    knob->setValue (1.25, juce::sendNotificationSync);
    knob->handleValueMenuResult (KV3Slider::copyItem);
    // Copy writes the value with four decimals, so 1.25 becomes "1.2500".
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "1.2500");

    struct Case
    {
        const char* clipboard;
        double expected;
    };
    // slope runs from 0.1 to 2.0; text that starts with no number reads as 0
    for (const auto& c : { Case { "1.5", 1.5 }, Case { "", 1.5 }, Case { "0.8 ms", 0.8 }, Case { "hello", 0.1 },
                           Case { "nan", 0.1 }, Case { "1e999", 2.0 }, Case { "-inf", 0.1 }, Case { "7", 2.0 } })
    {
        juce::SystemClipboard::copyTextToClipboard (c.clipboard);
        knob->handleValueMenuResult (KV3Slider::pasteItem);
        EXPECT_NEAR (knob->getValue(), c.expected, 1e-6) << c.clipboard;
        EXPECT_TRUE (std::isfinite (parameterValue())) << c.clipboard;
    }

    // A number with 100000 sevens after "1.3" must still parse, and the knob ends at 1.38.
    juce::SystemClipboard::copyTextToClipboard ("1.3" + juce::String::repeatedString ("7", 100000));
    knob->handleValueMenuResult (KV3Slider::pasteItem);
    EXPECT_NEAR (knob->getValue(), 1.38, 1e-6);
}

TEST_F (KnobInWindow, DoubleClickOpensOneBubbleCentredAboveTheKnob)
{
    attach ("pivot", " Hz");
    knob->setValue (120.0, juce::sendNotificationSync);
    openBubble();
    auto* bubble = knob->getValueBubble();

    // The bubble belongs to the window, holds the value text with all of it selected, is 28 high
    // and sized by widthForText. Its bottom touches the knob's top, and it is centred on the
    // knob's middle, 32 pixels in.
    EXPECT_EQ (bubble->getParentComponent(), window.get());
    EXPECT_EQ (bubble->editor.getText(), "120");
    EXPECT_EQ (bubble->editor.getHighlightedText(), "120");
    EXPECT_EQ (bubble->getHeight(), 28);
    EXPECT_EQ (bubble->getWidth(), InlineValueBubble::widthForText ("120"));
    EXPECT_EQ (bubble->getBottom(), knob->getY());
    EXPECT_EQ (bubble->getX(), knob->getX() + 32 - bubble->getWidth() / 2);

    // the first click commits and closes the open bubble, the double-click opens a fresh one: never two
    window->forgetClicks();
    window->doubleClick (knobCentre());
    EXPECT_NE (knob->getValueBubble(), nullptr);
    EXPECT_EQ (bubblesInWindow(), 1);
}

TEST_F (KnobInWindow, TypedEntryStartsWithoutTheUnit)
{
    struct Case
    {
        const char* id;
        const char* suffix;
        double value;
        const char* text;
    };
    // The typed entry shows the display text without its suffix, so 4.0 reads "4.0", -3 reads "-3"
    // and 0.71 reads "0.7".
    for (const auto& c : { Case { "sc_ratio", ":1", 4.0, "4.0" }, Case { "dyn_thresh", " dB", -3.0, "-3" },
                           Case { "slope", "", 0.71, "0.7" } })
    {
        attach (c.id, c.suffix);
        knob->setValue (c.value, juce::sendNotificationSync);
        knob->showValueEditor();
        EXPECT_EQ (knob->getValueBubble()->editor.getText(), c.text) << c.id;
        knob->closeValueEditor (false);
        destroyKnob();
    }
}

TEST_F (KnobInWindow, ReturnAppliesTheTypedNumberAndLettersCannotBeTyped)
{
    attach ("pivot", " Hz");
    openBubble();
    // Letters are refused as they are typed, so "2x5a0" becomes "250"; 9999 is then clamped to
    // pivot's maximum of 500.
    window->type ("2x5a0");
    EXPECT_EQ (knob->getValueBubble()->editor.getText(), "250");
    window->sendKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble() == nullptr; }));
    EXPECT_DOUBLE_EQ (knob->getValue(), 250.0);
    EXPECT_FLOAT_EQ (parameterValue(), 250.0f);
    EXPECT_EQ (bubblesInWindow(), 0);

    window->forgetClicks();
    openBubble();
    typeAndReturn ("9999");
    EXPECT_DOUBLE_EQ (knob->getValue(), 500.0); // the range's maximum
}

TEST_F (KnobInWindow, EscapeClosesWithoutChangingTheValue)
{
    attach ("pivot", " Hz");
    openBubble();
    window->type ("300");
    window->sendKey (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble() == nullptr; }));
    // Escape discards the typed 300 and leaves pivot at its default of 100.
    EXPECT_DOUBLE_EQ (knob->getValue(), 100.0);
    EXPECT_EQ (bubblesInWindow(), 0);
}

TEST_F (KnobInWindow, ClickInsideTheBubbleKeepsItOpenAClickElsewhereApplies)
{
    attach ("pivot", " Hz");
    openBubble();
    window->type ("200");
    auto* bubble = knob->getValueBubble();
    // A click inside the bubble keeps the same bubble open. A click on the editor at (20, 280)
    // applies 200 at once, and after pumping the bubble is gone from the window.
    window->click (bubble->getBounds().getCentre().toFloat());
    kv3look::pumpMessages (20);
    EXPECT_EQ (knob->getValueBubble(), bubble);

    window->click ({ 20.0f, 280.0f });
    EXPECT_EQ (knob->getValueBubble(), nullptr);
    EXPECT_DOUBLE_EQ (knob->getValue(), 200.0);
    kv3look::pumpMessages (20);
    EXPECT_EQ (bubblesInWindow(), 0);
}

TEST_F (KnobInWindow, LosingFocusApplies)
{
    attach ("pivot", " Hz");
    juce::TextEditor elsewhere;
    elsewhere.setBounds (10, 10, 80, 20);
    window->addAndMakeVisible (elsewhere);

    openBubble();
    window->type ("150");
    // Moving focus to another text editor applies the typed 150 and closes the bubble.
    elsewhere.grabKeyboardFocus();
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble() == nullptr; }));
    EXPECT_DOUBLE_EQ (knob->getValue(), 150.0);
    window->removeChildComponent (&elsewhere);
}

TEST_F (KnobInWindow, TypedBadInputEndsOnAValidValueAndTheBubbleCloses)
{
    struct Case
    {
        const char* typed;
        double expected;
    };
    // gravity runs from -50 to 50 and starts at 10
    for (const auto& c : { Case { "", 10.0 }, Case { "-", 0.0 }, Case { ".", 0.0 }, Case { "--5", 0.0 },
                           Case { "1.2.3", 1.2 }, Case { "-.5", -0.5 }, Case { "5-3", 5.0 }, Case { "-999", -50.0 } })
    {
        attach ("gravity", " %");
        knob->setValue (10.0, juce::sendNotificationSync);
        openBubble();
        // The bubble opens with its text selected, so Backspace empties it before typing.
        window->sendKey (juce::KeyPress (juce::KeyPress::backspaceKey)); // clears the selected text
        typeAndReturn (c.typed);
        EXPECT_EQ (knob->getValueBubble(), nullptr) << c.typed;
        EXPECT_EQ (bubblesInWindow(), 0) << c.typed;
        EXPECT_NEAR (knob->getValue(), c.expected, 1e-5) << c.typed; // the parameter holds a float
        destroyKnob();
        window->forgetClicks();
    }

    attach ("gravity", " %");
    openBubble();
    // 400 nines go beyond a double, yet the value must end at the maximum of 50 and the parameter
    // must stay finite.
    typeAndReturn (juce::String::repeatedString ("9", 400)); // beyond what a double holds
    EXPECT_DOUBLE_EQ (knob->getValue(), 50.0);
    EXPECT_TRUE (std::isfinite (parameterValue()));
}

TEST_F (KnobInWindow, PastingIntoTheBubbleKeepsOnlyNumberCharacters)
{
    attach ("gravity", " %");
    openBubble();
    juce::SystemClipboard::copyTextToClipboard ("12abc-3");
    // Ctrl+V pastes "12abc-3" and the letters are dropped, leaving "12-3"; Return then applies the
    // leading 12.
    window->sendKey (juce::KeyPress ('v', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (knob->getValueBubble()->editor.getText(), "12-3");
    window->sendKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (kv3look::pumpUntil ([this] { return knob->getValueBubble() == nullptr; }));
    EXPECT_DOUBLE_EQ (knob->getValue(), 12.0);
}

TEST_F (KnobInWindow, DestroyingTheKnobWithItsBubbleOpenLeavesNothingBehind)
{
    attach ("pivot", " Hz");
    openBubble();
    window->type ("300");
    // Destroying the knob must take its open bubble with it, and later clicks, including one on
    // the knob's old place, must leave pivot at 100.
    destroyKnob();

    EXPECT_EQ (bubblesInWindow(), 0);
    // a click anywhere would reach a dangling click catcher
    window->click ({ 20.0f, 280.0f });
    window->click ({ 182.0f, 130.0f });
    kv3look::pumpMessages (50);
    EXPECT_FLOAT_EQ (parameterValue(), 100.0f);
}
TEST_F (KnobInWindow, ADisabledKnobRefusesEveryWayOfChangingIt)
{
    attach ("pivot", " Hz");
    // The knob takes keyboard focus here only so that the arrow-key way can reach it.
    knob->setWantsKeyboardFocus (true);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const auto typeEighty = [this]
    {
        window->type ("80");
        window->sendKey (juce::KeyPress (juce::KeyPress::returnKey));
        kv3look::pumpMessages (20);
    };
    const auto chooseFirstMenuItem = [] // "Reset to Default", through the real menu
    {
        if (! kv3look::pumpUntil ([] { return activeMenu() != nullptr; }, 300))
            return;
        activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        activeMenu()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        kv3look::pumpMessages (20);
    };

    // Each way changes an enabled knob (so the case really tries it) and must leave a disabled one alone.
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "ctrl-click reset", [&] { window->click (knobCentre(), ctrl); } },
        { "alt-click reset", [&] { window->click (knobCentre(), alt); } },
        { "double-click typed entry", [&] { window->doubleClick (knobCentre()); typeEighty(); } },
        { "right-click menu reset", [&] { window->click (knobCentre(), juce::ModifierKeys::rightButtonModifier); chooseFirstMenuItem(); } },
        { "menu reset from a menu opened before", [&] { knob->handleValueMenuResult (KV3Slider::resetItem); } },
        { "menu paste from a menu opened before",
          [&] { juce::SystemClipboard::copyTextToClipboard ("80"); knob->handleValueMenuResult (KV3Slider::pasteItem); } },
        { "menu typed entry from a menu opened before", [&] { knob->handleValueMenuResult (KV3Slider::typeItem); typeEighty(); } },
        { "drag", [&] { window->press (knobCentre()); window->dragTo (knobCentre().translated (0.0f, -40.0f));
                        window->release (knobCentre().translated (0.0f, -40.0f)); } },
        { "mouse wheel", [&] { window->wheel (knobCentre(), 0.5f); kv3look::pumpMessages (5); } },
        { "arrow key", [&] { knob->grabKeyboardFocus(); window->sendKey (juce::KeyPress (juce::KeyPress::upKey)); } },
    };
    for (const auto& [name, change] : ways)
    {
        for (const bool enabled : { true, false })
        {
            // Each trial enables the knob, sets 300 and only then applies the enabled state, so
            // both passes start from the same value. The enabled pass proves that the way really
            // changes the value; after either pass, menus and the bubble are closed.
            knob->setEnabled (true);
            knob->setValue (300.0, juce::sendNotificationSync);
            knob->setEnabled (enabled);
            window->forgetClicks();
            change();
            kv3look::pumpMessages (5);
            if (enabled)
            {
                EXPECT_NE (parameterValue(), 300.0f) << name << " does not change even an enabled knob";
            }
            else
            {
                EXPECT_DOUBLE_EQ (knob->getValue(), 300.0) << name;
                EXPECT_FLOAT_EQ (parameterValue(), 300.0f) << name;
                EXPECT_EQ (knob->getValueBubble(), nullptr) << name;
            }
            juce::PopupMenu::dismissAllActiveMenus();
            knob->closeValueEditor (false);
            kv3look::pumpMessages (5);
        }
    }
}

TEST_F (KnobInWindow, AnEntryOpenWhenTheKnobIsDisabledChangesNothing)
{
    attach ("pivot", " Hz");
    knob->setValue (300.0, juce::sendNotificationSync);
    openBubble();
    window->type ("80");
    // The bubble is opened while the knob is enabled and the knob is disabled before Return, so
    // the typed 80 must not reach the parameter.
    knob->setEnabled (false);
    window->sendKey (juce::KeyPress (juce::KeyPress::returnKey));
    kv3look::pumpMessages (20);
    EXPECT_FLOAT_EQ (parameterValue(), 300.0f);
}
} // namespace

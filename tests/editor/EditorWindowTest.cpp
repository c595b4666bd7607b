/*
 * Runs the plug-in editor as real X11 windows and checks what reaches the screen and what happens
 * when the windows close. EditorHarness holds a processor with its editor, `show` puts the editor
 * or a frame holding it on the desktop, and `pump`/`pumpUntil` run the message loop so repaints,
 * refreshes and popups happen. Several tests put the editor inside a plain component, as a host's
 * frame does. Others compare the X server's pixels with the editor's own snapshot, or count paints
 * through transparent probes. SetUp skips every test when no display is set.
 */
#include "EditorHarness.h"
#include "editor/WindowSize.h"
#include "look/WindowLook.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using kv3test::EditorHarness;
using kv3test::pump;
using kv3test::pumpUntil;

// Replaces Xlib's default error handler, which ends the process; returning 0 lets the run go on
// past a failed request.
int ignoreXError (Display*, XErrorEvent*) { return 0; } // no window manager: some property requests fail harmlessly

struct EditorWindow : testing::Test
{
    void SetUp() override
    {
        // Without DISPLAY the test is skipped rather than failed, so headless runs stay green.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
        XSetErrorHandler (ignoreXError);
    }

    // Places the component on the top edge at x and gives it a native window of its own, which is
    // what makes getPeer non-null.
    static void show (juce::Component& editor, int x)
    {
        editor.setTopLeftPosition (x, 0);
        editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor.setVisible (true);
    }
};

TEST_F (EditorWindow, TwoWindowsRepaintFromTheirOwnInstancesAndCloseCleanly)
{
    EditorHarness bass (1.0f, 1.0f), kick (0.0f, 2.0f);
    show (*bass.editor, 0);
    show (*kick.editor, 100);
    ASSERT_NE (bass.editor->getPeer(), nullptr);
    // Each round feeds 2048 samples to each instance, then pumps 20 ms so window refreshes can
    // drive the meter ticks.
    for (int i = 0; i < 10; ++i)
    {
        bass.run (kv3test::sine (90.0, 48000.0, 2048, 0.5f));
        kick.run (kv3test::sine (60.0, 48000.0, 2048, 0.7f));
        pump (20.0);
    }
    EXPECT_GT (bass.editor->getMeterState().out.level, 0.5f) << "the ticks repainted the real window";
    EXPECT_TRUE (bass.editor->ticksFollowTheDisplay()) << "at the window's refreshes, not at a timer of their own";
    // The kick instance's side-chain level stays zero while the bass instance meters its own
    // signal, so one window's state does not show in the other.
    EXPECT_EQ (kick.editor->getMeterState().sc.level, 0.0f);

    // Destroying each editor through its owning pointer closes the window, and each processor must
    // then report no open editor.
    bass.editor.reset();
    kick.editor.reset();
    EXPECT_FALSE (bass.processor.isEditorOpen());
    EXPECT_FALSE (kick.processor.isEditorOpen());
}

/** The desktop windows other than the editor's: menus open as windows of their own. */
std::vector<juce::Component*> otherDesktopWindows (juce::Component& editor)
{
    // Invisible desktop components are left out, so a menu that has been hidden but not yet
    // deleted counts as closed.
    std::vector<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isVisible())
            found.push_back (c);
    return found;
}

TEST_F (EditorWindow, ClosingWithTheSelectorMenuOrAValueBubbleOpenIsSafe)
{
    EditorHarness h;
    show (*h.editor, 0);
    pump (50.0);
    h.find<KV3TrackButton> ("track").triggerClick(); // opens the selector menu
    // pumpUntil runs the message loop until the menu's window appears; the test stops if it never
    // does.
    ASSERT_TRUE (pumpUntil ([&] { return ! otherDesktopWindows (*h.editor).empty(); })) << "the menu opened";
    h.knob ("pivot").showValueEditor();
    ASSERT_NE (h.knob ("pivot").getValueBubble(), nullptr);
    // The editor is destroyed while both the menu and the value bubble are open; after 100 ms no
    // desktop component may remain, not even the menu.
    h.editor.reset();
    pump (100.0);
    EXPECT_FALSE (h.processor.isEditorOpen());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "the menu closed with the window";

    // Opening a new editor afterwards shows the processor accepts one after this close.
    h.open();
    show (*h.editor, 0);
    pump (50.0);
    EXPECT_TRUE (h.processor.isEditorOpen());
}

// Builds a left-button event aimed at target, with target as both event and originating component.
// It carries one click, zero pressure and tilt, the same time for the event and the press, and
// downPosition as the point the drag began from.
juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f,
             0.0f, 0.0f, 0.0f, &target, &target, now, downPosition, now, 1, false };
}

// Returns the editor's first child that is a resizable corner, or null if it has none.
juce::Component* cornerOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            return child;
    return nullptr;
}

TEST_F (EditorWindow, CornerDragSizesWithinLimitsKeepingTheAspectAndBecomesTheDefault)
{
    // Removes any stored default size so it cannot affect the start size; it is removed again at
    // the end.
    kv3::windowSize::settingsFile().deleteFile();
    EditorHarness h;
    show (*h.editor, 0);
    pump (30.0);
    auto* corner = cornerOf (*h.editor);
    ASSERT_NE (corner, nullptr);
    EXPECT_TRUE (corner->isVisible());

    struct Case
    {
        float dx, dy;
        int minWidth, maxWidth;
    };
    // Each case drags by dx,dy and bounds the width. The huge drags hit the limits: 1964 is 982 ×
    // 2 and 737 is 982 × 0.75 rounded up.
    for (const auto& c : { Case { 200.0f, 40.0f, 1100, 1190 }, Case { 5000.0f, 5000.0f, 1964, 1964 },
                           Case { -5000.0f, -5000.0f, 737, 737 }, Case { 0.0f, 130.0f, 1150, 1260 } })
    {
        // Resetting to scale 1 makes each drag start from 982 × 520, so the cases do not build on
        // each other.
        h.editor->setWindowScale (1.0f);
        // (9, 9) lies inside the corner component, as a real press would.
        const juce::Point<float> start (9.0f, 9.0f);
        corner->mouseDown (mouseEventOn (*corner, start, start));
        corner->mouseDrag (mouseEventOn (*corner, start + juce::Point<float> (c.dx, c.dy), start));
        corner->mouseUp (mouseEventOn (*corner, start + juce::Point<float> (c.dx, c.dy), start));
        const auto w = h.editor->getWidth(), ht = h.editor->getHeight();
        EXPECT_GE (w, c.minWidth) << c.dx << "," << c.dy;
        EXPECT_LE (w, c.maxWidth) << c.dx << "," << c.dy;
        // The height follows the width: 982 / 520 ≈ 1.888, to within 0.004.
        EXPECT_NEAR ((double) w / ht, 982.0 / 520.0, 0.004) << w << "x" << ht;
        // The face is scaled by width / 982; for example, a width of 1150 gives about 1.171.
        EXPECT_NEAR (h.editor->getFace().getTransform().mat00, (float) w / 982.0f, 1e-6f);
        EXPECT_NEAR (h.processor.getWindowScale(), (float) w / 982.0f, 1e-6f) << "kept with the state";
        // Only the tick after mouseUp stores the size as the default, which loadDefaultScale then
        // reads back.
        h.editor->tick(); // the drag has ended: the size becomes the default
        EXPECT_NEAR (kv3::windowSize::loadDefaultScale(), (float) w / 982.0f, 1e-6f);
    }
    kv3::windowSize::settingsFile().deleteFile();
}

TEST_F (EditorWindow, HostScaleFactorComesOnTopOfEachUserSize)
{
    // as a host's plug-in frame holds it: the editor inside a window of the host's size
    EditorHarness h;
    juce::Component frame;
    frame.addAndMakeVisible (*h.editor);
    show (frame, 0);
    for (int percent : { 75, 125, 200 })
    {
        h.editor->setWindowScale ((float) percent / 100.0f);
        // A host scale of 1.5 is set after the user size, and must multiply it rather than replace
        // it.
        h.editor->setScaleFactor (1.5f);
        // The editor's bounds in its parent already include the host factor, so the frame gets the
        // full on-screen size.
        frame.setSize (h.editor->getBoundsInParent().getWidth(), h.editor->getBoundsInParent().getHeight());
        pump (20.0);
        auto* peer = frame.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->performAnyPendingRepaintsNow();
        // The user-size width times 1.5; for example, a 1228-wide size gives 1842, within one
        // pixel for rounding.
        const int expectedWidth = juce::roundToInt ((float) kv3::windowSize::boundsAt ((float) percent / 100.0f).getWidth() * 1.5f);
        EXPECT_NEAR (peer->getBounds().getWidth(), expectedWidth, 1) << percent << " %";
        // The background must be drawn at the window's real pixel width, not at the unscaled width
        // then stretched.
        EXPECT_NEAR (h.editor->getBackgroundPixelBounds().getWidth(), expectedWidth, 1)
            << "the background drawn at the pixels on screen: " << percent << " %";
    }
    // Detaches the editor, which the harness owns, before the frame is destroyed; the frame goes
    // first because it was declared later.
    frame.removeChildComponent (h.editor.get());
}

/** The window's pixels as the X server holds them, without alpha. */
juce::Image windowPixels (juce::ComponentPeer& peer, int width, int height)
{
    // Opens a second X connection and reads the window as a ZPixmap. Each pixel is forced to
    // opaque alpha so that only the colour is compared. If the read fails, the cleared image is
    // returned and every pixel then differs.
    auto* display = XOpenDisplay (nullptr);
    auto* xImage = XGetImage (display, (Window) (juce::pointer_sized_uint) peer.getNativeHandle(), 0, 0, (unsigned) width,
                              (unsigned) height, AllPlanes, ZPixmap);
    juce::Image image (juce::Image::RGB, width, height, true);
    if (xImage != nullptr)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) XGetPixel (xImage, x, y) | 0xFF000000u));
        XDestroyImage (xImage);
    }
    XCloseDisplay (display);
    return image;
}

TEST_F (EditorWindow, TheScreenShowsExactlyWhatTheEditorPaintsAtEachSize)
{
    // as a host's plug-in frame holds it, so that the window's pixels come from the module's own renderer
    EditorHarness h;
    // One second of a 55 Hz sine with faint white noise, run once, gives the spectra something to
    // show.
    h.run (kv3test::mix (kv3test::sine (55.0, 48000.0, 48000, 0.4f), kv3test::whiteNoise (48000, 3, 0.02f)));
    for (int tick = 0; tick < 400; ++tick) // the meters fall and the cuts settle; the spectra stay, as in a stopped host
        h.editor->tick();
    juce::Component frame;
    frame.addAndMakeVisible (*h.editor);
    show (frame, 0);
    // The frame sets no look of its own, so this checks that the look it falls back to is the
    // window's look.
    EXPECT_NE (dynamic_cast<kv3::WindowLook*> (&frame.getLookAndFeel()), nullptr) << "the frame paints through the window's look";
    for (int percent : { 100, 125 }) // as large as the test display holds
    {
        h.editor->setWindowScale ((float) percent / 100.0f);
        frame.setSize (h.editor->getWidth(), h.editor->getHeight());
        pump (50.0);
        auto* peer = frame.getPeer();
        ASSERT_NE (peer, nullptr);
        // Forces the full repaint now, then pumps 200 ms so the X server holds the finished pixels
        // before they are read.
        frame.repaint();
        peer->performAnyPendingRepaintsNow();
        pump (200.0);
        // A snapshot at scale 1 of the editor's own bounds is what the editor paints. Every pixel
        // must equal the screen's, so even one rounding difference fails the size.
        const auto painted = h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);
        const auto onScreen = windowPixels (*peer, painted.getWidth(), painted.getHeight());
        int differing = 0;
        for (int y = 0; y < painted.getHeight(); ++y)
            for (int x = 0; x < painted.getWidth(); ++x)
                differing += onScreen.getPixelAt (x, y) != painted.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << percent << " %";
    }
    frame.removeChildComponent (h.editor.get());
}

TEST_F (EditorWindow, BubbleTooltipMenusAndDialogAppearAtTheWindowsScale)
{
    EditorHarness h;
    show (*h.editor, 0);
    h.editor->setWindowScale (1.5f);
    pump (30.0);
    // The scale in use is read back from the face transform rather than assumed to be 1.5.
    const float scale = h.editor->getFace().getTransform().mat00;

    auto& pivot = h.knob ("pivot");
    pivot.showValueEditor();
    auto* bubble = pivot.getValueBubble();
    ASSERT_NE (bubble, nullptr);
    // The bubble is a child of the face, so the face's transform scales it.
    EXPECT_EQ (bubble->getParentComponent(), &h.editor->getFace());
    const auto bubbleOnScreen = bubble->getScreenBounds(), knobOnScreen = pivot.getScreenBounds();
    // The bubble sits right above the knob, centred on it, at the scaled height, and stays inside
    // the window.
    EXPECT_NEAR (bubbleOnScreen.getBottom(), knobOnScreen.getY(), 1);
    EXPECT_NEAR (bubbleOnScreen.getCentreX(), knobOnScreen.getCentreX(), 1);
    EXPECT_NEAR (bubbleOnScreen.getHeight(), InlineValueBubble::height * scale, 1);
    EXPECT_TRUE (h.editor->getScreenBounds().contains (bubbleOnScreen));
    pivot.closeValueEditor (false);

    // Finds the tooltip window among the face's children; if there are several, the last one is
    // used.
    juce::TooltipWindow* tip = nullptr;
    for (auto* child : h.editor->getFace().getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tip = t;
    ASSERT_NE (tip, nullptr);
    tip->displayTip (pivot.getScreenBounds().getCentre(), "Center frequency (Pivot)");
    pump (30.0);
    EXPECT_TRUE (h.editor->getScreenBounds().contains (tip->getScreenBounds()));
    EXPECT_NEAR (tip->getScreenBounds().getHeight(), (float) tip->getHeight() * scale, 1.0f) << "drawn at the window's scale";
    tip->hideTip();

    for (const char* name : { "track", "size" })
    {
        auto& button = h.find<juce::Button> (name);
        // Waits for any menu from the last round to close first; the failure message reads front()
        // only when the list is not empty.
        ASSERT_TRUE (pumpUntil ([&] { return otherDesktopWindows (*h.editor).empty(); }))
            << "still open: " << typeid (*otherDesktopWindows (*h.editor).front()).name();
        button.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return ! otherDesktopWindows (*h.editor).empty(); })) << name << " opened no menu";
        const auto menus = otherDesktopWindows (*h.editor);
        // Exactly one new window must appear, drawn at the window's scale, with its top within 12
        // scaled pixels of the button's bottom.
        ASSERT_EQ (menus.size(), 1u) << name;
        EXPECT_NEAR (menus[0]->getDesktopScaleFactor(), scale, 0.01f) << name << ": the menu is drawn at the window's scale";
        const auto menuOnScreen = menus[0]->getScreenBounds(), buttonOnScreen = button.getScreenBounds();
        EXPECT_LT (std::abs (menuOnScreen.getY() - buttonOnScreen.getBottom()), 12 * scale) << name << " " << menuOnScreen.toString();
        // Dismissing and pumping 60 ms lets the menu close before the next button is tried.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (60.0);
    }

    // The dialog is found among the face's children and must cover exactly the window's scaled
    // screen bounds.
    h.editor->showFeedbackDialog();
    juce::Component* dialog = nullptr;
    for (auto* child : h.editor->getFace().getChildren())
        if (dynamic_cast<KV3FeedbackDialog*> (child) != nullptr)
            dialog = child;
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getScreenBounds(), h.editor->getScreenBounds()) << "the dialog covers the scaled window";
}

/** Counts the paints of the area it covers; draws nothing and takes no clicks. */
struct PaintProbe : juce::Component
{
    // Clicks pass through to the controls underneath, so a probe never changes what the test
    // drives.
    PaintProbe() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        // The clip is shifted by the probe's position into the face's coordinates. paintedWhole
        // latches once a single paint covers the whole probe.
        lastClip = g.getClipBounds() + getPosition();
        paintedWhole = paintedWhole || lastClip == getBounds();
    }
    bool paintedWhole = false;
    int paints = 0;
    juce::Rectangle<int> lastClip; // in the face's units
};

TEST_F (EditorWindow, OnlyWhatMovesIsRepaintedAndNothingWhileSilent)
{
    EditorHarness h;
    show (*h.editor, 0);
    // The probes sit on the face in its 982 × 520 units: one over everything, one over the
    // display, one over the knob row and one over the meter column.
    PaintProbe whole, display, knobs, meters;
    whole.setBounds (0, 0, 982, 520);
    display.setBounds (100, 120, 400, 150);
    knobs.setBounds (30, 395, 370, 90); // pivot, slope and gravity: nothing there moves on its own
    meters.setBounds (890, 130, 40, 320);
    for (auto* probe : { &whole, &display, &knobs, &meters })
        h.editor->getFace().addAndMakeVisible (*probe);
    // the window's first paint of everything comes when the X server exposes it
    for (int i = 0; i < 200 && ! whole.paintedWhole; ++i)
        pump (10.0);
    ASSERT_TRUE (whole.paintedWhole);
    pump (50.0);

    // Clears every probe's counts, then runs 20 blocks of 1024 samples at the given amplitude,
    // pumping 20 ms after each.
    const auto play = [&] (float amplitude)
    {
        for (auto* probe : { &whole, &display, &knobs, &meters })
        {
            probe->paints = 0;
            probe->paintedWhole = false;
        }
        for (int i = 0; i < 20; ++i)
        {
            h.run (kv3test::sine (90.0, 48000.0, 1024, amplitude));
            pump (20.0);
        }
    };
    play (0.5f);
    // Of the 20 pumps, more than 5 must repaint the display while the sine plays.
    EXPECT_GT (display.paints, 5);
    EXPECT_GT (meters.paints, 0);
    if (! whole.paintedWhole) // the X server may still ask for the whole window once
    {
        EXPECT_EQ (knobs.paints, 0) << "a still control is not repainted with the display";
    }

    // 400 silent blocks, each with a tick, let all moving parts reach rest before the silent run
    // is measured.
    for (int settle = 0; settle < 400; ++settle) // the spectra, meters and peak lines decay away
    {
        h.run (kv3test::sine (90.0, 48000.0, 1024, 0.0f));
        h.editor->tick();
    }
    pump (100.0);
    play (0.0f);
    // The whole probe sees any repaint anywhere in the window, so zero means nothing was drawn at
    // all.
    EXPECT_EQ (whole.paints, 0) << "silence and nothing moving: nothing repainted";
}
} // namespace

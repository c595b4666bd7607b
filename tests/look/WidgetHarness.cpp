/*
 * Drives a real desktop window for look tests from the thread that runs the message loop.
 * pumpUntil steps the platform queue itself until a condition holds, and TestWindow feeds mouse,
 * wheel and key events straight into its peer. The mouse and wheel helpers all go through
 * nextEventTime, which shares lastEventTime and eventsBackToBack, so click counting follows a
 * synthetic clock rather than wall time alone. hasDisplay installs the tolerant X error handler
 * before it first touches the desktop. The image helpers paint or snapshot off-screen and count
 * pixels against a colour with a per-channel tolerance.
 */
#include "WidgetHarness.h"

namespace juce
{
// The framework's Linux message loop step (defined in juce_events); the test's main thread is the
// message thread, and nothing else runs its queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kv3look
{
void pumpMessages (int milliseconds)
{
    // A condition that never holds makes pumpUntil run for the full time and return false, which
    // is ignored here.
    pumpUntil ([] { return false; }, milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // The deadline is on the 32-bit millisecond counter; for example, counter 1000 with the
    // default 2000 gives an end of 3000.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    // The condition is checked before the clock, so one that already holds returns true at once,
    // even with a zero timeout.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        // Passing true makes the call return false instead of blocking when the queue is empty;
        // the 1 ms sleep then keeps the loop from spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

bool hasDisplay()
{
    // With no DISPLAY variable there is no X server to connect to, so the desktop is never
    // touched.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;
    // Installed before the desktop query, which is the first call here that may talk to the X
    // server.
    ignoreHarmlessXErrors();
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

//==============================================================================
TestWindow::TestWindow (int width, int height)
{
    // Opaque and painted black, so snapshots of the window have no transparent pixels.
    setOpaque (true);
    setBounds (50, 50, width, height);
    // Creates the peer that every event helper below needs; without it their events are dropped.
    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    toFront (true);
    // Waits up to 1 s for the peer to exist and have focus; the result is ignored, so a window
    // that never gets focus is still used.
    pumpUntil ([this] { return getPeer() != nullptr && getPeer()->isFocused(); }, 1000);
}

TestWindow::~TestWindow()
{
    // Removes the peer so no native window outlives the component.
    removeFromDesktop();
}

juce::int64 TestWindow::nextEventTime()
{
    // Event times strictly increase. Normally they follow the wall clock: last 5000 and now 4990
    // gives 5001. Back to back they advance by exactly 1 ms.
    lastEventTime = eventsBackToBack ? lastEventTime + 1 : juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis());
    return lastEventTime;
}

// Sends one raw mouse event at a window-local position; the peer tells a down, a drag and an up
// apart by how the button bits in mods change from the previous event.
void TestWindow::mouseEvent (juce::Point<float> position, juce::ModifierKeys mods)
{
    // the framework takes the keyboard modifiers of a mouse event from the current key state
    juce::ModifierKeys::currentModifiers = mods;
    if (auto* peer = getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                nextEventTime());
}

void TestWindow::press (juce::Point<float> position, juce::ModifierKeys mods)
{
    // A move without buttons first puts the pointer here, so the next event, with the buttons
    // held, is a press at this point rather than a drag from the last one.
    mouseEvent (position, mods.withoutMouseButtons());
    mouseEvent (position, mods);
}

void TestWindow::dragTo (juce::Point<float> position, juce::ModifierKeys mods)
{
    // With buttons held in mods this is a drag; with none it is a plain move.
    mouseEvent (position, mods);
}

void TestWindow::release (juce::Point<float> position, juce::ModifierKeys mods)
{
    // Clearing the button bits while keeping shift, ctrl and alt is what turns this event into the
    // button-up.
    mouseEvent (position, mods.withoutMouseButtons());
}

void TestWindow::wheel (juce::Point<float> position, float deltaY)
{
    // Zero-initialised, so only vertical movement is set: not reversed, not smooth, not inertial.
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    if (auto* peer = getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, nextEventTime(), details);
}

void TestWindow::click (juce::Point<float> position, juce::ModifierKeys mods)
{
    press (position, mods);
    release (position, mods);
}

void TestWindow::doubleClick (juce::Point<float> position)
{
    // the clicks count as one double-click however slowly the build runs (sanitizers)
    const juce::ScopedValueSetter<bool> quick (eventsBackToBack, true);
    // Each click is three events (move, down, up), so the six events carry times 1 ms apart and
    // the second down comes 3 ms after the first.
    click (position);
    click (position);
}

bool TestWindow::sendKey (const juce::KeyPress& key)
{
    auto* peer = getPeer();
    // True only when a peer exists and something handled the key.
    return peer != nullptr && peer->handleKeyPress (key);
}

void TestWindow::type (const juce::String& text)
{
    // Each character becomes a key press with its code point as key code and no modifiers; the
    // results are ignored, so unhandled characters are skipped silently.
    for (auto character : text)
        sendKey (juce::KeyPress ((int) character, juce::ModifierKeys(), character));
}

//==============================================================================
juce::Image snapshot (juce::Component& component)
{
    // Renders the whole component and its children (the true argument) at scale 1, so the image
    // has the component's size in pixels.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& painter)
{
    // Cleared to transparent (the true argument), then filled black, so painted pixels are
    // compared against a known background.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    painter (g);
    return image;
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Channels are cast to int so the differences can go negative; red 200 against 203 with
    // tolerance 2 fails on red alone.
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance
        && std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance)
{
    int count = 0;
    // Clipped to the image, so an area reaching past its edge counts only the pixels that exist,
    // and an area wholly outside gives 0.
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (near (image.getPixelAt (x, y), expected, tolerance))
                ++count;
    return count;
}
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts at opaque black, whose sum is 0, so an area with nothing brighter returns black; on a
    // tie the first pixel scanned, row by row, is kept.
    juce::Colour best (0xFF000000);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Alpha is left out of the comparison: (10,20,30) sums to 60 and beats (50,0,0) at 50.
            if (c.getRed() + c.getGreen() + c.getBlue() > best.getRed() + best.getGreen() + best.getBlue())
                best = c;
        }
    return best;
}
} // namespace kv3look

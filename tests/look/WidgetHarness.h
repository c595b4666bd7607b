#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kv3look
{
/** Runs the message loop of this (the message) thread for a while. */
void pumpMessages (int milliseconds);
/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000);

/** Without a window manager some of the framework's window property requests fail harmlessly; the
    X library's default handler would end the process. Kept apart: the X headers' macros clash with
    the framework's names. */
void ignoreHarmlessXErrors();

/** True when a window can be shown (an X display is there). */
bool hasDisplay();

/** A top-level window on the desktop that receives mouse and key events through its peer, the way
    the operating system delivers them. */
class TestWindow : public juce::Component
{
public:
    explicit TestWindow (int width = 400, int height = 300);
    ~TestWindow() override;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    /** Press and release at a point of this window (mods: shift, ctrl, alt and the mouse button). */
    void click (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void doubleClick (juce::Point<float> position);
    void press (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void dragTo (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void release (juce::Point<float> position, juce::ModifierKeys mods = {});
    /** One turn of the mouse wheel at a point (positive: away from the user). */
    void wheel (juce::Point<float> position, float deltaY);

    /** Lets the next click count as a first click (the event clock jumps past the double-click time). */
    void forgetClicks() { lastEventTime += 2000; }

    bool sendKey (const juce::KeyPress& key);
    void type (const juce::String& text);

private:
    void mouseEvent (juce::Point<float> position, juce::ModifierKeys mods);
    juce::int64 nextEventTime();

    juce::int64 lastEventTime = 0;
    bool eventsBackToBack = false;
};

/** The component's image with no display involved. */
juce::Image snapshot (juce::Component& component);
/** Paints with a function into a fresh black image. */
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& painter);

/** Whether two colours differ by at most the tolerance in each of red, green, blue and alpha. */
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2);
/** The brightest pixel of an area (by its sum of red, green and blue). */
juce::Colour brightest (const juce::Image& image, juce::Rectangle<int> area);
/** Number of pixels in the area whose colour is near the expected one. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance = 2);
} // namespace kv3look

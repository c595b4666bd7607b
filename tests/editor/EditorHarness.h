#pragma once

// Opens the real editor of a processor driven by the test harness, and finds its controls by name.

#include "editor/KV3AudioProcessorEditor.h"
#include "editor/widgets/KV3Buttons.h"
#include "editor/widgets/KV3Slider.h"
#include "support/ProcessorHarness.h"

#include <memory>

// the framework's own step of its message loop (declared in its Linux message code)
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kv3test
{
struct EditorHarness : ProcessorHarness
{
    explicit EditorHarness (float role = 1.0f, float group = 1.0f, int sidechainChannels = 0)
        : ProcessorHarness (48000.0, 512, 2, sidechainChannels)
    {
        set ("role", role);
        set ("group", group);
        prepare();
        open();
    }

    ~EditorHarness() { editor.reset(); }

    void open() { editor.reset (dynamic_cast<KV3AudioProcessorEditor*> (processor.createEditorIfNeeded())); }

    template <typename Control>
    Control& find (const juce::String& name) const
    {
        for (auto* child : editor->getFace().getChildren())
            if (auto* c = dynamic_cast<Control*> (child); c != nullptr && child->getName() == name)
                return *c;
        throw std::runtime_error (("no control " + name).toStdString());
    }

    KV3Slider& knob (const char* id) const { return find<KV3Slider> (id); }
    juce::Button& button (const char* id) const { return find<juce::Button> (id); }

    float value (const char* id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    /** One timer tick, as the window takes before it paints, then the whole window as painted. */
    juce::Image snapshot() const
    {
        editor->tick();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    std::unique_ptr<KV3AudioProcessorEditor> editor;
};
/** Runs the message loop for a while, as a window on a desktop does. */
inline void pump (double milliseconds)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** Runs the message loop until the condition holds (true) or the time is up (false): windows open and
    close asynchronously, and many times slower in the sanitizer builds. */
template <typename Condition>
bool pumpUntil (Condition condition, double timeoutMilliseconds = 10000.0)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        pump (5.0);
    }
    return true;
}
} // namespace kv3test

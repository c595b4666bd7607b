// kv3-screenshot: shows one KV-3 window on the desktop while generated audio plays through a Kick and a
// Bass instance of the same group, then signals that the window is ready to be captured.
//
//   kv3_screenshot --role bass|kick [--seconds 4] [--ready FILE] [--done FILE]
//
// After --seconds it creates FILE given by --ready and keeps playing until the file given by --done
// exists (or ten seconds pass), then closes the window and exits.

#include "DemoSignal.h"
#include "frame/KV3AudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Without a window manager the server refuses some window properties; those errors are harmless.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

void pump (double milliseconds, const std::function<bool()>& until = {})
{
    const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end && ! (until && until()))
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

void set (KV3AudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void prepare (KV3AudioProcessor& p)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
    p.setBusesLayout (layout);
    p.prepareToPlay (rate, block);
}

/** Plays the demo material through both instances in real time until stopped. */
class Player
{
public:
    Player (KV3AudioProcessor& kickInstance, KV3AudioProcessor& bassInstance)
        : kick (kickInstance), bass (bassInstance), thread ([this] { run(); })
    {
    }

    ~Player()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        kv3shot::DemoSignal signal (rate);
        juce::AudioBuffer<float> kickBuffer (2, block), bassBuffer (2, block);
        juce::MidiBuffer midi;
        auto due = std::chrono::steady_clock::now();
        while (running)
        {
            signal.next (kickBuffer.getWritePointer (0), bassBuffer.getWritePointer (0), block);
            kickBuffer.copyFrom (1, 0, kickBuffer, 0, 0, block);
            bassBuffer.copyFrom (1, 0, bassBuffer, 0, 0, block);
            kick.processBlock (kickBuffer, midi);
            bass.processBlock (bassBuffer, midi);
            due += std::chrono::microseconds ((long long) (1.0e6 * block / rate));
            std::this_thread::sleep_until (due);
        }
    }

    KV3AudioProcessor& kick;
    KV3AudioProcessor& bass;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&] (const char* name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const bool showKick = option ("--role", "bass") == "kick";
    const double seconds = option ("--seconds", "4").getDoubleValue();
    const juce::File ready (option ("--ready", {})), done (option ("--done", {}));

    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;

    KV3AudioProcessor kick, bass;
    set (kick, "role", 0.0f);
    for (auto [id, value] : { std::pair { "gravity", 10.0f }, { "pivot", 95.0f }, { "slope", 0.9f }, { "hpf_on", 1.0f },
                              { "hpf_freq", 30.0f }, { "dyn_on", 1.0f }, { "dyn_thresh", -8.0f }, { "sc_ratio", 2.5f } })
        set (bass, id, value);
    prepare (kick);
    prepare (bass);

    auto& shown = showKick ? kick : bass;
    std::unique_ptr<juce::AudioProcessorEditor> editor (shown.createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);

    {
        Player player (kick, bass);
        pump (seconds * 1000.0);
        if (ready != juce::File())
            ready.create();
        pump (10000.0, [&] { return done == juce::File() || done.exists(); });
    }
    editor.reset();
    std::cout << "kv3-screenshot: " << (showKick ? "kick" : "bass") << " window shown for " << seconds << " s\n";
    return 0;
}

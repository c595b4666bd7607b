// kv3-screenshot: shows one KV-3 window on the desktop while generated audio plays through a Kick and a
// Bass instance of the same group, both hosted from the built VST3 bundle as a DAW hosts them, then
// signals that the window is ready to be captured. It can also measure what the open window costs.
//
//   kv3_screenshot --role bass|kick [--size PERCENT] [--seconds 4] [--ready FILE] [--done FILE]
//                  [--plugin BUNDLE] [--measure SECONDS [--no-window] [--silent]]

#include "DemoSignal.h"
#include "Failure.h"
#include "HostedPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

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

/** CPU time, in seconds, of this process (every thread) or of the calling thread alone. */
double cpuSeconds (int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage (who, &usage);
    const auto seconds = [] (timeval t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Plays the demo material (or silence) through both instances in real time until stopped, as a
    host's audio thread does. */
class Player
{
public:
    Player (kv3render::HostedPlugin& kickInstance, kv3render::HostedPlugin& bassInstance, bool silentInput)
        : kick (kickInstance), bass (bassInstance), silent (silentInput), thread ([this] { run(); })
    {
    }

    ~Player()
    {
        running = false;
        thread.join();
    }

    /** CPU time the audio thread has used so far, in seconds. */
    double cpuSecondsUsed() const noexcept { return threadSeconds; }

private:
    void run()
    {
        kv3shot::DemoSignal signal (rate);
        juce::AudioBuffer<float> kickBuffer (2, block), bassBuffer (2, block);
        auto due = std::chrono::steady_clock::now();
        juce::int64 position = 0;
        while (running)
        {
            signal.next (kickBuffer.getWritePointer (0), bassBuffer.getWritePointer (0), block);
            if (silent)
            {
                kickBuffer.clear();
                bassBuffer.clear();
            }
            kickBuffer.copyFrom (1, 0, kickBuffer, 0, 0, block);
            bassBuffer.copyFrom (1, 0, bassBuffer, 0, 0, block);
            // both on one running timeline, as a host plays two tracks
            kick.process (kickBuffer, position);
            bass.process (bassBuffer, position);
            position += block;
            threadSeconds = cpuSeconds (RUSAGE_THREAD);
            due += std::chrono::microseconds ((long long) (1.0e6 * block / rate));
            std::this_thread::sleep_until (due);
        }
    }

    kv3render::HostedPlugin& kick;
    kv3render::HostedPlugin& bass;
    const bool silent;
    std::atomic<bool> running { true };
    std::atomic<double> threadSeconds { 0.0 };
    std::thread thread;
};

/** Sets the size the instance's window opens at, through its saved state as a project would. */
void setWindowSize (kv3render::HostedPlugin& plugin, int percent)
{
    auto xml = plugin.getPluginStateXml();
    xml->setAttribute ("windowScale", (double) percent / 100.0);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    plugin.setPluginState (state);
}

struct Options
{
    bool showKick = false, window = true, silent = false;
    int sizePercent = 100;
    double seconds = 4.0, measureSeconds = 0.0;
    juce::File ready, done, bundle { KV3_DEFAULT_PLUGIN_PATH };
};

Options parse (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&] (const char* name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    Options o;
    o.showKick = option ("--role", "bass") == "kick";
    o.sizePercent = juce::jlimit (75, 200, option ("--size", "100").getIntValue());
    o.seconds = option ("--seconds", "4").getDoubleValue();
    o.measureSeconds = option ("--measure", "0").getDoubleValue();
    o.window = ! args.contains ("--no-window");
    o.silent = args.contains ("--silent");
    o.ready = juce::File (option ("--ready", {}));
    o.done = juce::File (option ("--done", {}));
    if (const auto path = option ("--plugin", {}); path.isNotEmpty())
        o.bundle = juce::File (path);
    return o;
}

int run (const Options& o)
{
    kv3render::PluginLoader loader (o.bundle);
    kv3render::HostedPlugin kick (loader.createInstance (rate, block), "Kick"), bass (loader.createInstance (rate, block), "Bass");
    kick.setParameter ("role", "0");
    for (auto [id, value] : { std::pair { "gravity", "10" }, { "pivot", "95" }, { "slope", "0.9" }, { "hpf_on", "1" },
                              { "hpf_freq", "30" }, { "dyn_on", "1" }, { "dyn_thresh", "-8" }, { "sc_ratio", "2.5" } })
        bass.setParameter (id, value);
    for (auto* p : { &kick, &bass })
    {
        p->setChannelLayout (2, 0);
        p->prepare (rate, block);
    }

    auto& shown = o.showKick ? kick : bass;
    setWindowSize (shown, o.sizePercent);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (o.window)
    {
        editor.reset (shown.pluginInstance().createEditorIfNeeded());
        if (editor == nullptr)
            throw kv3render::Failure ("the plug-in opened no window");
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
    }

    {
        Player player (kick, bass, o.silent);
        pump (o.seconds * 1000.0);
        if (o.measureSeconds > 0.0)
        {
            const double start = cpuSeconds(), messageStart = cpuSeconds (RUSAGE_THREAD), audioStart = player.cpuSecondsUsed();
            const double wallStart = juce::Time::getMillisecondCounterHiRes();
            pump (o.measureSeconds * 1000.0);
            const double used = cpuSeconds() - start, messageUsed = cpuSeconds (RUSAGE_THREAD) - messageStart;
            const double audioUsed = player.cpuSecondsUsed() - audioStart;
            const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
            const auto percent = [wall] (double seconds) { return juce::String (100.0 * seconds / wall, 2) + " %"; };
            // the threads apart: the message thread paints the window, the audio thread's share shows
            // how fast the machine ran meanwhile
            std::cout << "kv3-screenshot: " << (o.window ? "window open" : "no window") << ", " << (o.silent ? "silent" : "playing")
                      << ", " << o.sizePercent << " %: " << percent (used) << " of a core over " << juce::String (wall, 1)
                      << " s (message thread " << percent (messageUsed) << ", audio thread " << percent (audioUsed) << ")\n";
        }
        if (o.ready != juce::File())
            o.ready.create();
        pump (10000.0, [&] { return o.done == juce::File() || o.done.exists(); });
    }
    editor.reset();
    if (o.window)
        std::cout << "kv3-screenshot: " << (o.showKick ? "kick" : "bass") << " window shown at " << o.sizePercent << " %\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    try
    {
        return run (parse (argc, argv));
    }
    catch (const kv3render::Failure& failure)
    {
        std::cerr << "kv3-screenshot: " << failure.what() << "\n";
        return 1;
    }
}

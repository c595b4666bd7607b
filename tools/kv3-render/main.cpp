/*
 * Entry point of the render tool: turns the command line into options, then prints the usage text,
 * runs a benchmark or runs a render, and turns any exception that escapes into one error line on
 * standard error and exit status 1.
 */
#include "Failure.h"
#include "Options.h"
#include "Render.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Replaces each line break with a space, so a message spanning several lines still prints as a
// single error line.
std::string oneLine (std::string text)
{
    for (auto& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int fail (const std::string& message)
{
    std::cerr << "kv3-render: error: " << oneLine (message) << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // hosting needs the framework's message manager; this thread is the host's message thread
    juce::ScopedJuceInitialiser_GUI framework;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = kv3render::parseOptions (args, juce::File (KV3_DEFAULT_PLUGIN_PATH));
        if (options.help)
        {
            std::cout << kv3render::usageText();
            return 0;
        }
        // The exit status of a bench or render run is passed straight back as the process's own.
        return options.bench ? kv3render::runBench (options) : kv3render::runRender (options);
    }
    catch (const kv3render::Failure& failure)
    {
        return fail (failure.what());
    }
    catch (const std::exception& e)
    {
        return fail (std::string ("unexpected failure: ") + e.what());
    }
}

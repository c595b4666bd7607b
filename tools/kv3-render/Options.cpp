/*
 * Turns the command-line arguments into an Options value and throws Failure with a readable
 * message on anything it cannot use. parseOptions walks the arguments once through an
 * ArgumentReader. It offers each word first to the file-option table, then to the switch table,
 * then to the value options, which reject anything unknown. After the loop, checkCombinations
 * enforces rules between options unless help was asked for, and demo runs get a default output
 * folder. parseNumber, displayPath and usageText are shared with the rest of the tool.
 */
#include "Options.h"

#include "Failure.h"

#include <cmath>
#include <cstdlib>

namespace kv3render
{
namespace
{
    juce::File fileFromArgument (const juce::String& text)
    {
        // Relative arguments resolve against the working directory at the moment of parsing.
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    // Accepts text that parseNumber takes and that is whole and within [low, high]. For
    // --block-size, '1e3' passes as 1000, while '512.5' and '7' fail with the option named in the
    // message.
    int integerOption (const juce::String& option, const juce::String& text, int low, int high)
    {
        const auto value = parseNumber (text);
        if (! value || *value != std::floor (*value) || *value < low || *value > high)
            throw Failure ((option + " must be a whole number from " + juce::String (low) + " to " + juce::String (high)
                            + ", not '" + text + "'").toStdString());
        return (int) *value;
    }

    ParameterSetting settingFrom (const juce::String& text)
    {
        const int equals = text.indexOfChar ('=');
        // equals is -1 when there is no '=' and 0 for an empty ID ('=5'). A trailing '=' means an
        // empty value ('gain='). All three fail, and both halves are trimmed afterwards.
        if (equals <= 0 || equals == text.length() - 1)
            throw Failure (("--set expects ID=VALUE, not '" + text + "'").toStdString());
        return { text.substring (0, equals).trim(), text.substring (equals + 1).trim() };
    }

    // Walks the argument list once by index. It keeps a reference, so the list must outlive the
    // reader.
    class ArgumentReader
    {
    public:
        explicit ArgumentReader (const juce::StringArray& argsIn) : args (argsIn) {}

        bool done() const { return index >= args.size(); }
        // Callers check done() first.
        juce::String next() { return args[index++]; }

        juce::String valueFor (const juce::String& option)
        {
            // A following word that starts with '--' counts as a missing value, so '--out --mix
            // x.wav' fails at --out. Single-dash values such as '-20' still pass.
            if (done() || args[index].startsWith ("--"))
                throw Failure ((option + " needs a value").toStdString());
            return next();
        }

    private:
        const juce::StringArray& args;
        int index = 0;
    };

    bool readFileOption (Options& o, const juce::String& option, ArgumentReader& reader)
    {
        // Each file option maps to a pointer to an Options member, so a new file option needs only
        // a row here. If an option is given twice, the last value wins.
        const std::pair<const char*, juce::File Options::*> fileOptions[] = {
            { "--plugin", &Options::plugin },       { "--bass", &Options::bass },
            { "--kick", &Options::kick },           { "--sidechain", &Options::sidechain },
            { "--out", &Options::out },             { "--mix", &Options::mix },
            { "--kick-out", &Options::kickOut },    { "--out-dir", &Options::outDir },
            { "--plot", &Options::plot },
            { "--state", &Options::state },         { "--save-state", &Options::saveState },
            { "--kick-state", &Options::kickState }, { "--save-kick-state", &Options::saveKickState },
        };
        for (const auto& [name, member] : fileOptions)
            if (option == name)
            {
                o.*member = fileFromArgument (reader.valueFor (option));
                return true;
            }
        return false;
    }

    bool readSwitch (Options& o, const juce::String& option)
    {
        // Switches take no value. '-h' and '--help' set the same member, and repeating a switch
        // changes nothing.
        const std::pair<const char*, bool Options::*> switches[] = {
            { "--learn", &Options::learn }, { "--no-learn", &Options::noLearn }, { "--json", &Options::json },
            { "--bench", &Options::bench }, { "--help", &Options::help }, { "-h", &Options::help },
        };
        for (const auto& [name, member] : switches)
            if (option == name)
            {
                o.*member = true;
                return true;
            }
        return false;
    }

    void readValueOption (Options& o, const juce::String& option, ArgumentReader& reader)
    {
        // Reached only after readFileOption and readSwitch declined the option, so the final
        // branch rejects everything left over.
        if (option == "--set")
            o.settings.push_back (settingFrom (reader.valueFor (option)));
        else if (option == "--sample-rate")
            o.sampleRate = integerOption (option, reader.valueFor (option), 8000, 384000);
        else if (option == "--block-size")
            o.blockSize = integerOption (option, reader.valueFor (option), 8, 16384);
        else if (option == "--bit-depth")
        {
            o.bitDepth = integerOption (option, reader.valueFor (option), 16, 32);
            // The range check lets 16 to 32 through and this check keeps only 16, 24 and 32, so 20
            // passes the first and fails here.
            if (o.bitDepth != 16 && o.bitDepth != 24 && o.bitDepth != 32)
                throw Failure ("--bit-depth must be 16, 24 or 32 (32 = float)");
        }
        else
            throw Failure (("unknown option '" + option + "' (see --help)").toStdString());
    }

    void require (bool condition, const char* message)
    {
        // checkCombinations stops at the first rule broken, and its message becomes the Failure
        // text.
        if (! condition)
            throw Failure (message);
    }

    void checkCombinations (const Options& o)
    {
        // files is true when --bass was given. Without it the tool renders its built-in demo.
        const bool files = ! o.usesDemoMaterial();
        require (! (o.hasKickTrack() && o.sidechain != juce::File()), "--kick and --sidechain exclude each other");
        require (! (o.learn && o.noLearn), "--learn and --no-learn exclude each other");
        require (! (o.bench && o.plot != juce::File()), "--bench draws no picture; --plot needs a render");
        require (files || (o.kick == juce::File() && o.sidechain == juce::File()), "--kick and --sidechain need --bass");
        require (files || (o.out == juce::File() && o.mix == juce::File() && o.kickOut == juce::File()),
                 "--out, --mix and --kick-out need --bass (the demo writes to --out-dir)");
        require (! (files && o.bench), "--bench measures the built-in demo material and takes no files");
        require (! files || o.out != juce::File(), "--bass needs --out FILE for the processed bass");
        require (! files || o.outDir == juce::File(), "--out-dir is for the demo; with --bass use --out and --mix");
        // --mix sums the kick with the processed bass, so a kick must come from either --kick or
        // --sidechain.
        require (o.mix == juce::File() || o.hasKickTrack() || o.sidechain != juce::File(),
                 "--mix needs a kick (--kick or --sidechain)");
        require (o.kickOut == juce::File() || o.hasKickTrack(), "--kick-out needs --kick");
        // A Kick instance exists with --kick, and also in the demo.
        const bool kickInstance = o.hasKickTrack() || ! files;
        require (kickInstance || (o.kickState == juce::File() && o.saveKickState == juce::File()),
                 "--kick-state and --save-kick-state need a Kick instance (--kick)");
    }
} // namespace

juce::File Options::plotFile() const
{
    // An explicit --plot always wins. With --bass and no --plot the result is File(), meaning no
    // picture. The demo falls back to report.png in outDir, which parseOptions fills in.
    if (plot != juce::File() || ! usesDemoMaterial())
        return plot;
    return outDir.getChildFile ("report.png");
}

juce::String displayPath (const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    // A file outside the working directory is shown by its full path.
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

std::optional<double> parseNumber (const juce::String& text)
{
    // Trims first, so ' 12 ' parses as 12, while empty or blank text gives nothing.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // strtod must consume every character, so '12abc' fails. Infinities and NaN fail the isfinite
    // check.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

Options parseOptions (const juce::StringArray& args, const juce::File& defaultPlugin)
{
    Options o;
    // Set before parsing so that --plugin can override it.
    o.plugin = defaultPlugin;
    ArgumentReader reader (args);
    while (! reader.done())
    {
        const auto option = reader.next();
        // A word that is neither a file option nor a switch goes to readValueOption, which throws
        // if it is unknown too.
        if (! readFileOption (o, option, reader) && ! readSwitch (o, option))
            readValueOption (o, option, reader);
    }
    // --help skips the combination rules, so the usage text prints even when other options
    // conflict.
    if (! o.help)
        checkCombinations (o);
    // Filled after checkCombinations, so the rule that --out-dir excludes --bass only ever sees a
    // folder the user gave.
    if (o.usesDemoMaterial() && o.outDir == juce::File())
        o.outDir = fileFromArgument ("demo");
    return o;
}

juce::String usageText()
{
    // Describes the options the parsers above accept, grouped by purpose.
    return R"(kv3-render: renders kick and bass stems through the KV-3 VST3 plug-in, offline.

Usage:
  kv3-render [options]                                  render the built-in demo into --out-dir
  kv3-render --bass FILE --kick FILE --out FILE [...]   Kick and Bass instances, linked in one group
  kv3-render --bass FILE --sidechain FILE --out FILE    one Bass instance, the kick on its side chain
  kv3-render --bass FILE --out FILE                     one Bass instance, no key

Files:
  --bass FILE            bass stem (WAV, AIFF or FLAC, mono or stereo)
  --kick FILE            kick stem for a Kick instance in the Bass instance's group
  --sidechain FILE       kick stem on the Bass instance's side-chain input
  --out FILE             processed bass (WAV), latency compensated
  --mix FILE             kick + processed bass (WAV)
  --kick-out FILE        the Kick instance's output (WAV)
  --out-dir DIR          demo output folder (default: demo)
  --plot FILE            a PNG picture of what the plug-in did (the demo writes report.png)
  --plugin PATH          VST3 bundle to host (default: the one the build produced)

Plug-in:
  --set ID=VALUE         set a Bass instance parameter by ID, e.g. --set dyn_on=1 --set dyn_thresh=-20
                         (group applies to every instance; role is chosen by the tool)
  --learn                run a learn pass over the material first, then render from the start
                         (the demo always does, unless --no-learn)
  --no-learn             render the demo with the plug-in's default learned values
  --state FILE           load a saved plug-in state into the Bass instance
  --save-state FILE      save the Bass instance's state after the render
  --kick-state FILE      load a saved state into the Kick instance
  --save-kick-state FILE save the Kick instance's state after the render

Render:
  --sample-rate HZ       sample rate of the demo material (files keep their own rate)
  --block-size N         host block size (default 512)
  --bit-depth 16|24|32   WAV sample format (default 32 = float)
  --json                 print the report as JSON
  --bench                print the real-time factor of one Kick and one Bass instance
  --help                 this text
)";
}
} // namespace kv3render

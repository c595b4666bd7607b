// A deterministic, structure-aware mutation fuzzer for the saved state. Each input goes through
// setStateInformation into a live instance, which then plays blocks in both roles; the properties:
// no crash or sanitizer report, no input takes longer than the watchdog allows, the state stays
// bounded, every output sample is finite, and the state saved after the input reloads to the same bytes.
//
//   kv3_state_fuzz --seconds 60                     a fixed budget (CI)
//   kv3_state_fuzz --inputs 1000000 --seed 7        a long run
//   kv3_state_fuzz --replay DIR                     every file of DIR once (the corpus, a crash)
//   kv3_state_fuzz --write-seeds DIR                the generated seed states, as files
//   kv3_state_fuzz --explain FILE                   the state one input leaves, saved twice

#include "frame/KV3AudioProcessor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
using Bytes = juce::MemoryBlock;

// Mutated inputs are cut to this size, which bounds the time and memory spent on each input.
constexpr size_t largestInput = 256 * 1024;
// A saved state larger than this fails the check, so a state that grows with each load is caught.
constexpr size_t largestState = 1024 * 1024;

// Serialises the processor's current state into a fresh block.
Bytes stateOf (KV3AudioProcessor& processor)
{
    Bytes state;
    processor.getStateInformation (state);
    return state;
}

// Takes a plain value in the parameter's own range and converts it to the normalised 0 to 1 value
// the host call needs.
void set (KV3AudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Real states: both roles, every group, every combination of the switches, and learned values. */
std::vector<Bytes> seedStates()
{
    // Builds 2 roles × 4 groups × 32 switch masks, 256 states, from one reused instance. Every
    // parameter touched is set again on each pass, so no value leaks between passes. Bit s of the
    // mask drives switches[s], and the learned values follow from the mask: mask 5 gives detectHz
    // 90, polarity -1, agLearned false, agRmsDb -55, agKick 0.05 and band b equal to 0.005·b.
    std::vector<Bytes> seeds;
    KV3AudioProcessor processor;
    const char* switches[] = { "hpf_on", "dyn_on", "autogain", "tp_safe", "learn" };
    for (int role = 0; role < 2; ++role)
        for (int group = 1; group <= 4; ++group)
            for (int mask = 0; mask < 32; ++mask)
            {
                set (processor, "role", (float) role);
                set (processor, "group", (float) group);
                for (int s = 0; s < 5; ++s)
                    set (processor, switches[s], (mask >> s) & 1 ? 1.0f : 0.0f);
                auto& learned = processor.getLearnedValues();
                learned.detectHz = 40.0f + 10.0f * (float) mask;
                learned.phasePolarity = mask % 2 ? -1.0f : 1.0f;
                learned.agLearned = mask % 3 == 0;
                learned.agRmsDb = -60.0f + (float) mask;
                learned.agKick = 0.01f * (float) mask;
                for (size_t b = 0; b < learned.agBands.size(); ++b)
                    learned.agBands[b] = 0.001f * (float) (b * (size_t) mask);
                seeds.push_back (stateOf (processor));
            }
    return seeds;
}

/** The framework's container: magic, size, then the XML text. */
juce::String xmlTextOf (const Bytes& state)
{
    // A block no longer than the 8-byte header has no text to return.
    if (state.getSize() <= 8)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 8);
}

// Wraps text in the container layout: magic, a 4-byte length, then the UTF-8 text with its
// terminator.
Bytes containerOf (const juce::String& xml, bool honestSize)
{
    Bytes out;
    const auto utf8 = xml.toRawUTF8();
    // strlen stops at the first zero byte, so any text after an embedded zero is dropped.
    const auto length = (juce::uint32) strlen (utf8);
    const juce::uint32 magic = 0x21324356;
    // A dishonest size claims far more bytes than follow: for 100 bytes of text it claims 317.
    const juce::uint32 size = honestSize ? length + 1 : length * 3 + 17;
    out.append (&magic, 4);
    out.append (&size, 4);
    out.append (utf8, length + 1);
    return out;
}

// Produces inputs from the pool with its own generator, so a seed repeats the same sequence of
// inputs.
class Mutator
{
public:
    explicit Mutator (unsigned seed) : random (seed) {}

    Bytes mutate (const std::vector<Bytes>& pool)
    {
        // Starts from a random pool entry and applies 1 to 4 rounds, each an XML-level or a
        // byte-level change with equal chance.
        auto input = pool[pick (pool.size())];
        const int rounds = 1 + (int) pick (4);
        for (int r = 0; r < rounds; ++r)
            input = pick (2) == 0 ? mutateXml (input) : mutateBytes (input, pool);
        if (input.getSize() > largestInput)
            input.setSize (largestInput);
        return input;
    }

private:
    // An empty range gives 0 instead of a modulo by zero.
    size_t pick (size_t n) { return n == 0 ? 0 : (size_t) (random() % n); }

    Bytes mutateBytes (Bytes input, const std::vector<Bytes>& pool)
    {
        auto* data = static_cast<juce::uint8*> (input.getData());
        const size_t size = input.getSize();
        // Six byte edits: flip one bit, overwrite one byte, truncate to any length from 0 up to
        // the full size, remove up to 64 bytes, splice in a prefix of another pool entry, or
        // insert 1 to 32 random bytes.
        switch (pick (6))
        {
            case 0: if (size > 0) data[pick (size)] ^= (juce::uint8) (1u << pick (8)); break;
            case 1: if (size > 0) data[pick (size)] = (juce::uint8) random(); break;
            // pick (size + 1) can keep the whole block or leave it empty.
            case 2: input.setSize (pick (size + 1)); break;
            case 3: if (size > 0) input.removeSection (pick (size), 1 + pick (64)); break;
            // Inserts the first 0 to n bytes of another pool entry at any position from the start
            // to the end.
            case 4: { const auto& other = pool[pick (pool.size())]; input.insert (other.getData(), pick (other.getSize() + 1), pick (size + 1)); break; }
            default: { Bytes noise; for (size_t n = 1 + pick (32); n > 0; --n) { auto b = (juce::uint8) random(); noise.append (&b, 1); } input.insert (noise.getData(), noise.getSize(), pick (size + 1)); }
        }
        return input;
    }

    // Edits the text as text and then rewraps it, so the container stays readable while its
    // contents change; input with no text after the header is returned unchanged.
    Bytes mutateXml (const Bytes& input)
    {
        auto xml = xmlTextOf (input);
        if (xml.isEmpty())
            return input;
        // Edge values for numeric parsing: non-finite, beyond float range, subnormal, empty, not
        // numeric, hex, padded and comma-decimal forms.
        static const char* const values[] = { "nan", "inf", "-inf", "1e38", "-1e38", "3.4e39", "", "abc", "0x10",
                                              "-0", "999999999999999999999", "1e-45", "  7  ", "2,5", "-1" };
        static const char* const names[] = { "value", "id", "detectHz", "phasePolarity", "agLearned", "agRmsDb",
                                             "agKick", "agBands" };
        // Seven edits: set an attribute to an edge value, add a PARAM with a huge gravity, rename
        // the root (lowercase or with an extra attribute), truncate the text, nest child elements
        // into the first self-closing element, prepend up to 399 "1e9" bands, or drop one
        // attribute.
        switch (pick (7))
        {
            case 0: xml = replaceAttributeValue (xml, names[pick (std::size (names))], values[pick (std::size (values))]); break;
            case 1: xml = xml.replaceFirstOccurrenceOf ("<PARAM", "<PARAM id=\"gravity\" value=\"1e30\"/><PARAM"); break;
            case 2: xml = xml.replace ("Parameters", pick (2) ? "parameters" : "Parameters x=\"1\""); break;
            case 3: xml = xml.substring (0, (int) pick ((size_t) xml.length() + 1)); break;
            case 4: xml = xml.replaceFirstOccurrenceOf ("/>", "><a><b><c/></b></a></PARAM>"); break;
            case 5: xml = xml.replace ("agBands=\"", "agBands=\"" + juce::String::repeatedString ("1e9 ", (int) pick (400))); break;
            default: xml = removeAnAttribute (xml); break;
        }
        // One container in eight gets the inflated size field.
        return containerOf (xml, pick (8) != 0);
    }

    // Looks for name=" from a random offset and falls back to the first occurrence, then replaces
    // everything up to the next quote: detectHz="150.0" with value nan becomes detectHz="nan".
    juce::String replaceAttributeValue (const juce::String& xml, const char* name, const char* value)
    {
        const auto key = juce::String (name) + "=\"";
        const int start = xml.indexOf ((int) pick ((size_t) std::max (1, xml.length())), key);
        const int from = start >= 0 ? start : xml.indexOf (key);
        if (from < 0)
            return xml;
        const int valueStart = from + key.length();
        const int valueEnd = xml.indexOfChar (valueStart, '"');
        return valueEnd < 0 ? xml : xml.replaceSection (valueStart, valueEnd - valueStart, value);
    }

    // Finds =" from a random offset and removes from the space before the name through the closing
    // quote, so ` agKick="0.0"` goes together with its leading space; the text is returned
    // unchanged when no space or closing quote is found.
    juce::String removeAnAttribute (const juce::String& xml)
    {
        const int eq = xml.indexOf ((int) pick ((size_t) std::max (1, xml.length())), "=\"");
        if (eq < 0)
            return xml;
        const int nameStart = xml.substring (0, eq).lastIndexOfChar (' ');
        const int valueEnd = xml.indexOfChar (eq + 2, '"');
        return nameStart < 0 || valueEnd < 0 ? xml : xml.replaceSection (nameStart, valueEnd + 1 - nameStart, "");
    }

    std::mt19937 random;
};

/** One live instance that every input is loaded into, as a host loads presets, and a second one
    that checks the saved state reloads to the same bytes. */
class Target
{
public:
    Target()
    {
        // Both instances are prepared at 48 kHz with 512-sample blocks before any input, as a host
        // would do.
        for (auto* p : { &live, &reload })
            p->prepareToPlay (48000.0, 512);
        buffer.setSize (4, 512);
    }

    /** Empty when every property held, else what failed. */
    std::string check (const Bytes& input)
    {
        // Loads the input into the instance that keeps playing across inputs, so state left over
        // from earlier inputs is part of what is tested.
        live.setStateInformation (input.getData(), (int) input.getSize());
        const auto saved = stateOf (live);
        if (saved.getSize() > largestState)
            return "the state grew to " + std::to_string (saved.getSize()) + " bytes";

        // The second instance only loads and saves, which checks reload stability apart from the
        // live instance's history.
        reload.setStateInformation (saved.getData(), (int) saved.getSize());
        if (stateOf (reload) != saved)
            return "the saved state does not reload to the same bytes";

        // A role of -1 means keep whatever role the input set; after that, the instance plays as
        // role 0 and then as role 1.
        for (float role : { -1.0f, 0.0f, 1.0f })
        {
            if (role >= 0.0f)
                set (live, "role", role);
            if (! playBlocks())
                return "a non-finite output sample";
        }
        return {};
    }

private:
    // Plays three blocks of 0 to 512 samples on all four channels and checks only the first two
    // channels for non-finite samples. The generator keeps running across inputs, so block sizes
    // vary with input order.
    bool playBlocks()
    {
        juce::MidiBuffer midi;
        for (int block = 0; block < 3; ++block)
        {
            const int n = (int) (random() % 513);
            buffer.setSize (4, n, false, false, true);
            for (int ch = 0; ch < 4; ++ch)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (ch, s, 0.5f * std::sin (0.02f * (float) (s + ch * 7 + block * 100)));
            live.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                    if (! std::isfinite (buffer.getSample (ch, s)))
                        return false;
        }
        return true;
    }

    KV3AudioProcessor live, reload;
    juce::AudioBuffer<float> buffer;
    std::minstd_rand random { 3 };
};

/** Ends the process if one input takes longer than this: a hang is a failure too. */
class Watchdog
{
public:
    explicit Watchdog (int seconds) : limit (seconds)
    {
        thread = std::thread ([this] {
            while (! stopping)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                // Polls every 200 ms, so a hang is noticed up to 200 ms after the limit runs out.
                if (std::chrono::steady_clock::now() - lastPet.load() > std::chrono::seconds (limit))
                {
                    std::fprintf (stderr, "kv3_state_fuzz: an input took longer than %d s\n", limit);
                    std::fflush (stderr);
                    // std::_Exit ends the process without running destructors, so the stuck work
                    // cannot block the exit.
                    std::_Exit (3);
                }
            }
        });
    }
    // The poll loop sees stopping within one 200 ms sleep, so destruction can wait that long.
    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }
    // Called before each input, so the limit applies to each input on its own rather than to the
    // whole run.
    void pet() { lastPet = std::chrono::steady_clock::now(); }

private:
    int limit;
    std::atomic<bool> stopping { false };
    std::atomic<std::chrono::steady_clock::time_point> lastPet { std::chrono::steady_clock::now() };
    std::thread thread;
};

void saveFailure (const Bytes& input)
{
    // Written to the current directory, overwriting the file from any earlier failure.
    juce::File ("kv3-state-crash.bin").replaceWithData (input.getData(), input.getSize());
    std::fprintf (stderr, "kv3_state_fuzz: the input is in kv3-state-crash.bin\n");
}

// Checks every file of the folder, without recursing into subfolders, through one shared target
// and stops at the first failure.
int replay (const juce::File& folder)
{
    Target target;
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        Bytes input;
        entry.getFile().loadFileAsData (input);
        const auto failure = target.check (input);
        if (! failure.empty())
        {
            std::fprintf (stderr, "kv3_state_fuzz: %s: %s\n", entry.getFile().getFileName().toRawUTF8(), failure.c_str());
            return 1;
        }
        ++files;
    }
    std::printf ("kv3_state_fuzz: %d corpus files passed\n", files);
    // A folder with no files counts as a failure, so a wrong path does not pass silently.
    return files > 0 ? 0 : 1;
}

int fuzz (double seconds, long long inputs, unsigned seed, const juce::File& corpus)
{
    // Corpus files join the pool both as inputs and as material for splicing.
    auto pool = seedStates();
    if (corpus.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (corpus, false, "*", juce::File::findFiles))
        {
            Bytes input;
            entry.getFile().loadFileAsData (input);
            pool.push_back (input);
        }

    Target target;
    Mutator mutator (seed);
    Watchdog watchdog (20);
    const auto start = std::chrono::steady_clock::now();
    long long tried = 0;
    // The first pool-size inputs are the pool entries unchanged; mutated inputs follow only after
    // those.
    for (; tried < inputs; ++tried)
    {
        // The time budget is checked before each input, so the run can overrun it by at most one
        // input.
        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        const auto input = tried < (long long) pool.size() ? pool[(size_t) tried] : mutator.mutate (pool);
        watchdog.pet();
        const auto failure = target.check (input);
        if (! failure.empty())
        {
            std::fprintf (stderr, "kv3_state_fuzz: input %lld: %s\n", tried, failure.c_str());
            saveFailure (input);
            return 1;
        }
    }
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("kv3_state_fuzz: %lld inputs in %.1f s (%.0f per second), seed %u, no failure\n", tried, elapsed,
                 (double) tried / std::max (elapsed, 1e-9), seed);
    return 0;
}

// Prints the state saved after loading the file and the state after one more load, so a reload
// mismatch can be compared by eye; it always returns 0.
int explain (const juce::File& file)
{
    Bytes input;
    file.loadFileAsData (input);
    KV3AudioProcessor live, reload;
    live.setStateInformation (input.getData(), (int) input.getSize());
    const auto saved = stateOf (live);
    reload.setStateInformation (saved.getData(), (int) saved.getSize());
    std::printf ("saved:\n%s\n\nreloaded and saved again:\n%s\n", xmlTextOf (saved).toRawUTF8(),
                 xmlTextOf (stateOf (reload)).toRawUTF8());
    return 0;
}

int writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    const auto seeds = seedStates();
    for (size_t i = 0; i < seeds.size(); ++i)
        folder.getChildFile ("seed-" + juce::String ((int) i).paddedLeft ('0', 3) + ".bin").replaceWithData (seeds[i].getData(), seeds[i].getSize());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The framework is initialised for the whole run before any processor is made.
    juce::ScopedJuceInitialiser_GUI framework;
    // Without options the time and input limits are effectively unbounded, so the run ends only on
    // a failure.
    double seconds = 1e12;
    long long inputs = 1LL << 62;
    unsigned seed = 1;
    juce::File corpus;
    // Options are read in pairs; a final option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (option == "--seconds") seconds = value.getDoubleValue();
        else if (option == "--inputs") inputs = value.getLargeIntValue();
        else if (option == "--seed") seed = (unsigned) value.getLargeIntValue();
        else if (option == "--corpus") corpus = path;
        else if (option == "--replay") return replay (path);
        else if (option == "--write-seeds") return writeSeeds (path);
        else if (option == "--explain") return explain (path);
        else
        {
            std::fprintf (stderr, "kv3_state_fuzz: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    return fuzz (seconds, inputs, seed, corpus);
}

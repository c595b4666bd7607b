/*
 * Turns a RenderReport or BenchReport into either aligned plain text or JSON. Text output is built
 * from lines whose labels are padded to ten columns, and values with several items continue
 * underneath at the same indent. JSON output is built as nested DynamicObjects held by a root var
 * and serialised once at the end. The helpers in the anonymous namespace each format one section,
 * such as the mode, the per-band cuts, learned values, latency, peaks or outputs. A band without a
 * measured cut shows as "-" in text and as null in JSON.
 */
#include "Report.h"

namespace kv3render
{
namespace
{
    // Written beside the band table in JSON, so that a reader of the file knows how max_depth_db
    // was measured.
    const char* cutMethod = "largest cut over time at each band centre, processed bass against the same render "
                            "with dyn_on off (50 ms windows; empty where the bass has no energy)";

    // Short mode key for JSON. KeySource::none breaks out of the switch and falls through to
    // "bass".
    juce::String modeName (KeySource key)
    {
        switch (key)
        {
            case KeySource::kickInstance: return "kick+bass";
            case KeySource::sidechain: return "sidechain";
            case KeySource::none: break;
        }
        return "bass";
    }

    // Readable counterpart of modeName, used by renderDescription; the group string is inserted
    // exactly as given.
    juce::String modeDescription (KeySource key, const juce::String& group)
    {
        switch (key)
        {
            case KeySource::kickInstance: return "Kick + Bass instances in group " + group;
            case KeySource::sidechain: return "Bass instance (group " + group + "), kick on its side chain";
            case KeySource::none: break;
        }
        return "Bass instance (group " + group + "), no key";
    }

    // Always gives a fixed count of decimals, e.g. fixed (3.14159, 2) gives "3.14".
    juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

    // Rounds to whole hertz, e.g. 44100.4 gives "44100 Hz".
    juce::String hertz (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; }

    // Rounds for JSON by scaling, e.g. value 2.34567 with decimals 2: scale 100, round (234.567) =
    // 235, result 2.35.
    juce::var rounded (double value, int decimals)
    {
        const double scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    // The label is padded to 10 characters so that every value starts in the same column; an empty
    // label gives only the indent, used for continuation lines.
    juce::String line (const juce::String& label, const juce::String& text)
    {
        return label.paddedRight (' ', 10) + text + "\n";
    }

    // The separator is a newline plus ten spaces, so every item after the first lines up under the
    // value column of line().
    juce::String joinLines (const juce::StringArray& items)
    {
        return items.joinIntoString ("\n" + juce::String().paddedRight (' ', 10));
    }

    // One "centre Hz depth dB" entry per band, comma separated; e.g. a centre of 61.7 with a cut
    // of 4.26 gives "62 Hz 4.3 dB", and an empty cut gives "62 Hz -".
    juce::String cutsText (const RenderReport& r)
    {
        juce::StringArray items;
        for (int m = 0; m < numBands; ++m)
        {
            const auto& cut = r.largestCut[(size_t) m];
            items.add (juce::String (juce::roundToInt (bandCentres()[(size_t) m])) + " Hz " + (cut ? fixed (*cut, 1) + " dB" : juce::String ("-")));
        }
        return items.joinIntoString (", ");
    }

    juce::String bassLearnedText (const LearnedValues& v)
    {
        // Any positive phasePolarity prints "+1"; zero or negative prints "-1".
        return "Bass: phasePolarity " + juce::String (v.phasePolarity > 0 ? "+1" : "-1") + ", agLearned "
             + (v.agLearned ? "yes" : "no") + ", agRmsDb " + fixed (v.agRmsDb, 1) + " dB, agKick " + fixed (v.agKick, 3);
    }

    juce::String learnText (const LearnOutcome& learn)
    {
        // Only bassCompleted chooses the wording; the duration is printed with two decimals either
        // way.
        return "pass over " + fixed (learn.seconds, 2) + " s; "
             + (learn.bassCompleted ? "Bass results stored" : "incomplete (needs 5 s of audio above -60 dB)");
    }

    // agBands is copied element by element into a var array so that it can be stored as a JSON
    // property.
    juce::var bassLearnedJson (const LearnedValues& v)
    {
        // The returned var takes over this object by reference counting, so it is never deleted
        // here.
        auto* o = new juce::DynamicObject();
        o->setProperty ("phasePolarity", v.phasePolarity);
        o->setProperty ("agLearned", v.agLearned);
        o->setProperty ("agRmsDb", v.agRmsDb);
        o->setProperty ("agKick", v.agKick);
        juce::Array<juce::var> bands;
        for (auto b : v.agBands)
            bands.add (b);
        o->setProperty ("agBands", bands);
        return o;
    }

    // "kick" appears only when the report carries Kick learned values; "bass" is always written.
    juce::var learnedJson (const RenderReport& r)
    {
        auto* o = new juce::DynamicObject();
        if (r.kickLearned)
        {
            auto* kick = new juce::DynamicObject();
            kick->setProperty ("detectHz", r.kickLearned->detectHz);
            o->setProperty ("kick", kick);
        }
        o->setProperty ("bass", bassLearnedJson (r.bassLearned));
        return o;
    }

    // Each band pairs its centre (three decimals) with max_depth_db; an empty cut is stored as a
    // void var, which the JSON writer emits as null.
    juce::var duckingJson (const RenderReport& r)
    {
        juce::Array<juce::var> bands;
        for (int m = 0; m < numBands; ++m)
        {
            auto* band = new juce::DynamicObject();
            band->setProperty ("hz", rounded (bandCentres()[(size_t) m], 3));
            const auto& cut = r.largestCut[(size_t) m];
            band->setProperty ("max_depth_db", cut ? rounded (*cut, 2) : juce::var());
            bands.add (band);
        }
        auto* o = new juce::DynamicObject();
        o->setProperty ("method", cutMethod);
        o->setProperty ("bands", bands);
        return o;
    }

    juce::var learnJson (const LearnOutcome& learn)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ran", learn.ran);
        o->setProperty ("bass_completed", learn.bassCompleted);
        o->setProperty ("seconds", rounded (learn.seconds, 3));
        return o;
    }

    // The "kick" key is present only when a Kick latency was recorded.
    juce::var latencyJson (const RenderReport& r)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("bass", r.bassLatency);
        if (r.kickLatency)
            o->setProperty ("kick", *r.kickLatency);
        return o;
    }

    juce::var peaksJson (const RenderReport& r)
    {
        auto* o = new juce::DynamicObject();
        // Spaces in names become underscores to form keys; two names that map to the same key
        // leave only the later value, because setProperty overwrites.
        for (const auto& p : r.peaks)
            o->setProperty (p.name.replace (" ", "_"), rounded (p.db, 2));
        return o;
    }

    juce::var outputsJson (const RenderReport& r)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& f : r.outputs)
            o->setProperty (f.name.replace (" ", "_"), f.file.getFullPathName());
        return o;
    }
} // namespace

// The duration is printed with two decimals and the rate is rounded to whole hertz.
juce::String renderDescription (const RenderReport& r)
{
    return modeDescription (r.key, r.group) + ": " + fixed (r.seconds, 2) + " s at " + hertz (r.sampleRate) + ", block "
         + juce::String (r.blockSize);
}

// Sections come in a fixed order. The learn line appears only when a pass ran, and the wrote line
// only when files were written. The learned block always ends with the Bass line, with the Kick
// line before it when present.
juce::String formatText (const RenderReport& r)
{
    juce::StringArray peaks, outputs;
    for (const auto& p : r.peaks)
        peaks.add (p.name + " " + fixed (p.db, 1) + " dBFS");
    for (const auto& f : r.outputs)
        outputs.add (f.name.paddedRight (' ', 11) + displayPath (f.file));

    juce::StringArray learned;
    if (r.kickLearned)
        learned.add ("Kick: detectHz " + fixed (r.kickLearned->detectHz, 1) + " Hz");
    learned.add (bassLearnedText (r.bassLearned));

    // The ducking label line is followed by a line with a blank label that holds the per-band
    // cuts, so the band list starts in the value column.
    auto text = line ("plug-in", r.plugin)
              + line ("render", renderDescription (r))
              + line ("latency", "Bass " + juce::String (r.bassLatency) + " samples"
                                     + (r.kickLatency ? ", Kick " + juce::String (*r.kickLatency) : juce::String())
                                     + " (compensated in the outputs)")
              + line ("peaks", peaks.joinIntoString (", "))
              + line ("ducking", "largest cut per band, measured from the audio against dyn_on off:")
              + line ("", cutsText (r));
    if (r.learn.ran)
        text += line ("learn", learnText (r.learn));
    text += line ("learned", joinLines (learned));
    if (! outputs.isEmpty())
        text += line ("wrote", joinLines (outputs));
    return text;
}

juce::String formatJson (const RenderReport& r)
{
    auto* o = new juce::DynamicObject();
    // Wrapping o in root at once hands over its ownership; it is released when root goes out of
    // scope after serialising.
    juce::var root (o);
    o->setProperty ("plugin", r.plugin);
    o->setProperty ("mode", modeName (r.key));
    // The group is written as an integer; getIntValue yields 0 for text that does not start with a
    // number.
    o->setProperty ("group", r.group.getIntValue());
    o->setProperty ("sample_rate", r.sampleRate);
    o->setProperty ("block_size", r.blockSize);
    o->setProperty ("seconds", rounded (r.seconds, 4));
    o->setProperty ("latency_samples", latencyJson (r));
    o->setProperty ("peaks_dbfs", peaksJson (r));
    o->setProperty ("ducking", duckingJson (r));
    o->setProperty ("learn", learnJson (r.learn));
    o->setProperty ("learned", learnedJson (r));
    o->setProperty ("outputs", outputsJson (r));
    // false keeps the output multi-line, 6 caps the decimal places of doubles, and the trailing
    // newline ends the file.
    return juce::JSON::toString (root, false, 6) + "\n";
}

// Audio seconds are printed with one decimal, CPU seconds with three and the factor with one.
juce::String formatText (const BenchReport& r)
{
    return line ("plug-in", r.plugin)
         + line ("bench", "1 Kick + 1 Bass instance, " + hertz (r.sampleRate) + ", block "
                              + juce::String (r.blockSize) + ", " + fixed (r.audioSeconds, 1) + " s of audio in "
                              + juce::String (r.passes) + " passes, " + fixed (r.cpuSeconds, 3) + " s CPU")
         + line ("real-time", "factor " + fixed (r.realtimeFactor(), 1) + " (audio seconds per CPU second)");
}

juce::String formatJson (const BenchReport& r)
{
    auto* o = new juce::DynamicObject();
    juce::var root (o);
    o->setProperty ("plugin", r.plugin);
    o->setProperty ("instances", "1 Kick + 1 Bass");
    o->setProperty ("sample_rate", r.sampleRate);
    o->setProperty ("block_size", r.blockSize);
    o->setProperty ("audio_seconds", rounded (r.audioSeconds, 3));
    o->setProperty ("cpu_seconds", rounded (r.cpuSeconds, 4));
    o->setProperty ("passes", r.passes);
    // The factor is rounded to two decimals and is 0 when no CPU time was recorded.
    o->setProperty ("realtime_factor", rounded (r.realtimeFactor(), 2));
    return juce::JSON::toString (root, false, 6) + "\n";
}
} // namespace kv3render

/*
 * Runs the two commands that drive the hosted plug-in. runRender loads the stems or the built-in
 * demo, builds the session setup and checks that every planned output can be written. It then runs
 * the optional learn pass and the render, measures the cuts once and builds the report. Finally it
 * stages every output, commits them together and prints the report as text or JSON. runBench plays
 * the demo repeatedly to time it. Errors leave through Failure exceptions thrown by fail.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "DemoMaterial.h"
#include "Failure.h"
#include "Plot.h"
#include "PlotContent.h"
#include "Progress.h"
#include "Report.h"

#include <ctime>
#include <iostream>

namespace kv3render
{
namespace
{
    // Used for the demo when --sample-rate is not given.
    constexpr double defaultSampleRate = 44100.0;
    // shorter material renders in a blink; a bar would only flicker
    constexpr double progressFromSeconds = 20.0;
    // Benchmarking stops once 1 s of CPU time has been spent or after 20 passes, whichever comes
    // first.
    constexpr double benchCpuSeconds = 1.0;
    constexpr int benchMaxPasses = 20;

    // Being [[noreturn]] lets callers end a branch with it and need no return value after it.
    [[noreturn]] void fail (const juce::String& message)
    {
        throw Failure (message.toStdString());
    }

    juce::String hertz (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; }

    // A kick track takes precedence over a side-chain file, and the file used sets the key source;
    // it must share the bass's sample rate. With neither, kick stays empty and the key source
    // keeps Material's default. --sample-rate only names the demo's rate, so with stems it must
    // agree with them or the run fails.
    Material materialFromFiles (const Options& o)
    {
        auto bass = readStem (o.bass, "bass");
        Material m;
        m.bass = std::move (bass.audio);
        m.sampleRate = bass.sampleRate;

        const auto keyFile = o.hasKickTrack() ? o.kick : o.sidechain;
        if (keyFile != juce::File())
        {
            const char* what = o.hasKickTrack() ? "kick" : "side-chain";
            auto kick = readStem (keyFile, what);
            if (kick.sampleRate != bass.sampleRate)
                fail ("the stems have different sample rates: bass " + hertz (bass.sampleRate) + ", " + what + " "
                      + hertz (kick.sampleRate));
            m.kick = std::move (kick.audio);
            m.key = o.hasKickTrack() ? KeySource::kickInstance : KeySource::sidechain;
        }
        if (o.sampleRate && *o.sampleRate != m.sampleRate)
            fail ("the stems are at " + hertz (m.sampleRate) + "; --sample-rate sets the demo's rate and does not resample");
        return m;
    }

    Material loadMaterial (const Options& o)
    {
        return o.usesDemoMaterial() ? makeDemoMaterial (o.sampleRate.value_or (defaultSampleRate)) : materialFromFiles (o);
    }

    // An empty File means no state was asked for and gives an empty block. Otherwise the file must
    // exist, be readable and hold a plug-in state, checked in that order.
    juce::MemoryBlock readState (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (file == juce::File())
            return data;
        if (! file.existsAsFile())
            fail ("state file not found: " + file.getFullPathName());
        if (! file.loadFileAsData (data))
            fail ("cannot read state file " + file.getFullPathName());
        if (! isPluginState (data))
            fail ("not a KV-3 state: " + file.getFullPathName());
        return data;
    }

    // The user's settings are appended after the demo settings, so both lists reach the session
    // with the user's last.
    SessionSetup setupFor (const Options& o)
    {
        SessionSetup setup;
        setup.blockSize = o.blockSize;
        if (o.usesDemoMaterial())
            setup.settings = demoSettings();
        setup.settings.insert (setup.settings.end(), o.settings.begin(), o.settings.end());
        setup.bassState = readState (o.state);
        setup.kickState = readState (o.kickState);
        return setup;
    }

    enum class OutputKind { kick, dryBass, bass, mix, dryMix, bassState, kickState, picture };

    struct PlannedOutput
    {
        OutputKind kind;
        NamedFile target;
    };

    /** The files a render will write, in the order the report lists them. */
    std::vector<PlannedOutput> plannedOutputs (const Options& o)
    {
        // Demo runs write five WAV files with fixed names in the output directory. File runs
        // always write the bass and add mix and kick only when their paths are set. State files
        // and the picture follow in either mode.
        std::vector<PlannedOutput> files;
        if (o.usesDemoMaterial())
        {
            const auto inDemo = [&o] (const char* name) { return o.outDir.getChildFile (juce::String (name) + ".wav"); };
            files = { { OutputKind::kick, { "kick", inDemo ("kick") } },
                      { OutputKind::dryBass, { "bass dry", inDemo ("bass-dry") } },
                      { OutputKind::bass, { "bass", inDemo ("bass") } },
                      { OutputKind::mix, { "mix", inDemo ("mix") } },
                      { OutputKind::dryMix, { "mix dry", inDemo ("mix-dry") } } };
        }
        else
        {
            files.push_back ({ OutputKind::bass, { "bass", o.out } });
            if (o.mix != juce::File())
                files.push_back ({ OutputKind::mix, { "mix", o.mix } });
            if (o.kickOut != juce::File())
                files.push_back ({ OutputKind::kick, { "kick", o.kickOut } });
        }
        if (o.saveState != juce::File())
            files.push_back ({ OutputKind::bassState, { "state", o.saveState } });
        if (o.saveKickState != juce::File())
            files.push_back ({ OutputKind::kickState, { "kick state", o.saveKickState } });
        if (o.plotFile() != juce::File())
            files.push_back ({ OutputKind::picture, { "picture", o.plotFile() } });
        return files;
    }

    /** The kick track as the mix hears it: unprocessed when it only feeds the side chain. */
    const juce::AudioBuffer<float>& kickTrackOf (const Material& m, const Renders& r)
    {
        // For the side-chain and no-key cases this is the material's kick as it was read.
        return m.key == KeySource::kickInstance ? r.kick : m.kick;
    }

    juce::AudioBuffer<float> audioFor (OutputKind kind, const Material& m, const Renders& r)
    {
        switch (kind)
        {
            case OutputKind::kick: return kickTrackOf (m, r);
            case OutputKind::dryBass: return m.bass;
            case OutputKind::mix: return mixOf (kickTrackOf (m, r), r.bass);
            case OutputKind::dryMix: return mixOf (kickTrackOf (m, r), m.bass);
            case OutputKind::bass:
            case OutputKind::bassState:
            case OutputKind::kickState:
            case OutputKind::picture: break;
        }
        // The bass kind lands here; the state and picture kinds never reach this function because
        // stageOutputs handles them first.
        return r.bass;
    }

    // The kick is analysed only when a key source exists. The caption's parameter texts are read
    // from the hosted bass instance, and a note is added when a learn pass ran but did not
    // complete.
    PlotData plotDataFor (const Options& o, const Material& m, const Renders& r, const CutsOverTime& cuts,
                          const RenderReport& report, HostedPlugin& bass)
    {
        PlotData data;
        data.title = "render report";
        data.subtitle = (o.usesDemoMaterial() ? juce::String ("built-in demo") : displayPath (o.bass)) + "  "
                      + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) + "  "
                      + renderDescription (report);
        analyseAudio (data, { m.key != KeySource::none ? &kickTrackOf (m, r) : nullptr, m.bass, r.bass, cuts,
                              m.sampleRate });
        std::map<juce::String, juce::String> parameterTexts;
        for (const auto& id : captionParameterIds())
            parameterTexts[id] = bass.getParameterText (id);
        data.caption = captionFor (parameterTexts, report);
        if (report.learn.ran && ! report.learn.bassCompleted)
            data.notes.add ("The learn pass did not complete: it needs 5 s of audio above -60 dB.");
        return data;
    }

    void stageOutputs (PendingOutputs& pending, const std::vector<PlannedOutput>& files, const Options& o,
                       const Material& m, const Renders& r, const CutsOverTime& cuts, const RenderReport& report,
                       Session& session)
    {
        // Turns each planned output into bytes in planned order. The picture is drawn only when
        // asked for, states are taken from the plug-ins as they stand after the render, and the
        // rest are WAVs at the material's rate and the chosen bit depth.
        for (const auto& f : files)
        {
            if (f.kind == OutputKind::picture)
                pending.addData (f.target.file, plotPng (plotDataFor (o, m, r, cuts, report, session.bassPlugin())));
            else if (f.kind == OutputKind::bassState)
                pending.addData (f.target.file, session.bassPlugin().getPluginState());
            else if (f.kind == OutputKind::kickState)
                pending.addData (f.target.file, session.kickPlugin()->getPluginState());
            else
                pending.addWav (f.target.file, audioFor (f.kind, m, r), m.sampleRate, o.bitDepth);
        }
    }

    // Peaks in report order: kick, bass in, bass out, mix. The kick and mix entries appear only
    // when there is a key. The kick entry measures the material's kick, while the mix uses the
    // kick as the mix hears it.
    std::vector<NamedLevel> peaksOf (const Material& m, const Renders& r)
    {
        std::vector<NamedLevel> peaks;
        if (m.key != KeySource::none)
            peaks.push_back ({ "kick", peakDb (m.kick) });
        peaks.push_back ({ "bass in", peakDb (m.bass) });
        peaks.push_back ({ "bass out", peakDb (r.bass) });
        if (m.key != KeySource::none)
            peaks.push_back ({ "mix", peakDb (mixOf (kickTrackOf (m, r), r.bass)) });
        return peaks;
    }

    // Fills everything but the learn outcome and the output list, which runRender adds. Kick
    // latency and learned values appear only when a kick instance is hosted.
    RenderReport reportOf (PluginLoader& loader, Session& session, const Material& m, const Renders& r,
                           const CutsOverTime& cuts, int blockSize)
    {
        RenderReport report;
        report.plugin = loader.describe();
        report.key = m.key;
        report.group = session.bassPlugin().getParameterText ("group");
        report.sampleRate = m.sampleRate;
        report.blockSize = blockSize;
        report.seconds = m.seconds();
        report.bassLatency = r.latency;
        if (auto* kick = session.kickPlugin())
        {
            report.kickLatency = kick->latencySamples();
            report.kickLearned = kick->learnedValues();
        }
        report.peaks = peaksOf (m, r);
        report.largestCut = largestCutPerBand (cuts);
        report.bassLearned = session.bassPlugin().learnedValues();
        return report;
    }

    ProgressCallback progressTo (ProgressBar& bar)
    {
        // The callback holds the bar by reference, so it must not be called after the bar's scope
        // ends; runRender uses each callback within the block that owns its bar.
        return [&bar] (double fraction) { bar.update (fraction); };
    }

    void print (const juce::String& text)
    {
        // Flushed so that the report appears at once.
        std::cout << text << std::flush;
    }
} // namespace

int runRender (const Options& o)
{
    const auto material = loadMaterial (o);
    const auto setup = setupFor (o);
    const auto outputs = plannedOutputs (o);
    // Every target is checked before the plug-in is loaded, so an unwritable path fails before any
    // processing.
    for (const auto& f : outputs)
        PendingOutputs::checkWritable (f.target.file);

    PluginLoader loader (o.plugin);
    Session session (loader, material, setup);
    // Bars appear only on a terminal and only for material of 20 s or more.
    const bool showProgress = standardErrorIsTerminal() && material.seconds() >= progressFromSeconds;

    LearnOutcome learned;
    if (o.runsLearnPass())
    {
        // Each bar lives in its own block so that its destructor ends the line before the next bar
        // or the report.
        ProgressBar bar ("learning", showProgress);
        learned = session.learn (progressTo (bar));
    }
    Renders renders;
    {
        ProgressBar bar ("rendering", showProgress);
        renders = session.render (true, progressTo (bar));
    }

    // measured once, for the report's largest cuts and the picture's cut per band
    const auto cuts = cutsOverTime (renders.bass, renders.bassWithoutDucking, material.sampleRate);
    auto report = reportOf (loader, session, material, renders, cuts, o.blockSize);
    report.learn = learned;
    for (const auto& f : outputs)
        report.outputs.push_back (f.target);
    PendingOutputs pending;
    stageOutputs (pending, outputs, o, material, renders, cuts, report, session);
    // Commit is reached only after every output has been staged, so a failure while staging never
    // reaches it.
    pending.commit();

    print (o.json ? formatJson (report) : formatText (report));
    return 0;
}

// Always uses the demo material. std::clock measures processor time, so the budget counts CPU use
// rather than wall time, while audioSeconds adds the demo's length for each pass.
int runBench (const Options& o)
{
    const auto material = makeDemoMaterial (o.sampleRate.value_or (defaultSampleRate));
    auto setup = setupFor (o);
    PluginLoader loader (o.plugin);
    Session session (loader, material, setup);

    BenchReport report;
    report.plugin = loader.describe();
    report.sampleRate = material.sampleRate;
    report.blockSize = o.blockSize;
    // At least one pass always runs; more follow while under 1 s of CPU time and under 20 passes.
    while (report.passes < 1 || (report.cpuSeconds < benchCpuSeconds && report.passes < benchMaxPasses))
    {
        const auto start = std::clock();
        session.play();
        report.cpuSeconds += (double) (std::clock() - start) / CLOCKS_PER_SEC;
        report.audioSeconds += material.seconds();
        ++report.passes;
    }
    print (o.json ? formatJson (report) : formatText (report));
    return 0;
}
} // namespace kv3render

// Cost of painting the plug-in window: the whole editor with live spectra, and its parts.

#include "editor/Artwork.h"
#include "editor/DisplayGeometry.h"
#include "editor/DisplayPanel.h"
#include "editor/KV3AudioProcessorEditor.h"
#include "editor/Meters.h"
#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
struct LiveWindow
{
    explicit LiveWindow (float scale = 1.0f)
    {
        harness.set ("dyn_on", 1.0f);
        harness.set ("hpf_on", 1.0f);
        harness.set ("gravity", 16.0f);
        harness.prepare();
        editor.reset (harness.processor.createEditorIfNeeded());
        const auto bass = kv3test::sine (55.0, 48000.0, 48000, 0.4f);
        const auto treble = kv3test::whiteNoise (48000, 3, 0.02f);
        harness.run (kv3test::mix (bass, treble)); // a second of audio: both spectra are full
        live().setWindowScale (scale);
        image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }

    KV3AudioProcessorEditor& live() { return *dynamic_cast<KV3AudioProcessorEditor*> (editor.get()); }

    kv3test::ProcessorHarness harness { 48000.0, 512 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image image;
};

/** The whole window painted afresh, with the display drawn anew (as after a change of every part). */
void wholeEditor (benchmark::State& state)
{
    LiveWindow window ((float) state.range (0) / 100.0f);
    juce::Graphics g (window.image);
    window.editor->paintEntireComponent (g, true); // builds the cached background once
    for (auto _ : state)
    {
        window.live().tick();
        window.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (window.image.getPixelAt (300, 200));
    }
}

/** One frame with audio playing: the timer's tick with new spectra and meters, and the repaint of the
    area it marked, as the window's peer paints it: cleared, then painted under a clip of that area
    through the renderer the peer makes.
    After idle: the thread sleeps a frame's time between frames, as a host's message thread does, so
    each frame starts with caches that other work (and, on a shared machine, other machines) took over. */
void paintFrames (benchmark::State& state, bool afterIdle)
{
    LiveWindow window ((float) state.range (0) / 100.0f);
    auto& editor = window.live();
    juce::Graphics whole (window.image);
    editor.paintEntireComponent (whole, true);
    const float scale = editor.getWindowScale();
    const auto& analyser = window.harness.processor.getLearnAnalyser();
    juce::Random random (7);
    double pixels = 0.0;
    for (auto _ : state)
    {
        // the analyser moves on between frames: nudge its spectra as new audio would
        state.PauseTiming();
        window.harness.run (kv3test::whiteNoise (1024, random.nextInt(), 0.02f));
        if (afterIdle)
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        state.ResumeTiming();
        editor.tick();
        juce::RectangleList<int> marked;
        for (const auto area : editor.getAreaMarkedByTick())
            marked.add ((area.toFloat() * scale).getSmallestIntegerContainer());
        for (const auto area : marked)
        {
            window.image.clear (area);
            pixels += area.getWidth() * area.getHeight();
        }
        // through the renderer the window's peer takes from the module's default look-and-feel
        const auto context = juce::LookAndFeel::getDefaultLookAndFeel().createGraphicsContext (window.image, {}, marked);
        juce::Graphics g (*context);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (analyser.inputSpectrum()[10].get());
    }
    state.counters["scale"] = scale;
    state.counters["pixels"] = benchmark::Counter (pixels, benchmark::Counter::kAvgIterations);
}

void frameWhilePlaying (benchmark::State& state) { paintFrames (state, false); }
void frameAfterIdle (benchmark::State& state) { paintFrames (state, true); }

/** One tick of the window's timer while nothing moves (silent input, no change): what an open window
    costs between repaints. */
void tickWhileStill (benchmark::State& state)
{
    LiveWindow window;
    auto& editor = window.live();
    for (int i = 0; i < 400; ++i) // the meters fall and the spectra and cuts settle
    {
        window.harness.run (std::vector<float> (512, 0.0f));
        editor.tick();
    }
    for (auto _ : state)
        editor.tick();
}

void spectrumDisplay (benchmark::State& state)
{
    const bool withSpectra = state.range (0) != 0;
    LiveWindow window;
    const auto& analyser = window.harness.processor.getLearnAnalyser();
    std::vector<float> input, output;
    for (size_t k = 0; k < analyser.inputSpectrum().size(); ++k)
    {
        input.push_back (analyser.inputSpectrum()[k].get());
        output.push_back (analyser.referenceSpectrum()[k].get());
    }
    kv3::DisplayPanel panel;
    kv3::ResponseCurve curve;
    kv3::CurveInputs in;
    in.gravity = 16.0f;
    in.hpfOn = true;
    curve.update (in);
    juce::Graphics g (window.image);
    const kv3::SpectrumView in1 { input.data(), withSpectra ? (int) input.size() : 0 };
    const kv3::SpectrumView out1 { output.data(), withSpectra ? (int) output.size() : 0 };
    for (auto _ : state)
        panel.paintLive (g, 48000.0, in1, out1, curve);
}

void responseCurveModel (benchmark::State& state)
{
    kv3::ResponseCurve curve;
    kv3::CurveInputs in;
    for (int m = 0; m < kv3::numBands; ++m)
        in.bandFreqHz[(size_t) m] = kv3::bandFrequency (m);
    float sum = 0.0f;
    for (auto _ : state)
    {
        in.bandDuckDb[2] = (float) (state.iterations() % 12);
        curve.update (in);
        for (int j = 0; j <= 100; ++j)
            sum += curve.responseDbAt (kv3::display::frequencyAt ((float) j / 100.0f));
    }
    benchmark::DoNotOptimize (sum);
}

void meters (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 982, 520, true);
    juce::Graphics g (image);
    kv3::MeterState meterState;
    for (auto _ : state)
    {
        meterState.update ({ 0.7f, 0.5f, 6.0f, true });
        kv3::meters::paint (g, meterState, true);
    }
}

void backgroundBlit (benchmark::State& state)
{
    const auto background = kv3::artwork::render (982, 520).convertedToFormat (juce::Image::RGB); // as the editor caches it
    juce::Image image (juce::Image::ARGB, 982, 520, true);
    juce::Graphics g (image);
    for (auto _ : state)
        g.drawImageAt (background, 0, 0);
}

void artworkRender (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages(); // draw it afresh, as the first window of a size does
        benchmark::DoNotOptimize (kv3::artwork::render (juce::roundToInt (982 * scale), juce::roundToInt (520 * scale)));
    }
}
} // namespace

BENCHMARK (wholeEditor)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (frameWhilePlaying)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (frameAfterIdle)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (tickWhileStill)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrumDisplay)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond); // 0: curve, marker and labels only
BENCHMARK (responseCurveModel)->Unit (benchmark::kMicrosecond);
BENCHMARK (meters)->Unit (benchmark::kMicrosecond);
BENCHMARK (backgroundBlit)->Unit (benchmark::kMillisecond);
BENCHMARK (artworkRender)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);


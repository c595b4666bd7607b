// The engine's side-by-side biquad kernels, and the stages built on them, against the straightforward
// form: the framework's IIR filter, one per channel and band, run over the same blocks.
//
// Bound: each lane performs the framework's operations in the framework's order, so the samples agree
// exactly; 1e-6 (absolute, on signals under 3) only leaves room for a compiler that contracts
// multiply-adds differently in the two forms.

#include "engine/BiquadLanes.h"
#include "engine/DuckingStage.h"
#include "engine/OnePole.h"
#include "engine/OutputStage.h"
#include "engine/ReferenceMaterial.h"
#include "engine/SubCutStage.h"
#include "engine/TiltStage.h"

#include <gtest/gtest.h>
#include <utility>

namespace
{
using namespace kv3;
using kv3test::Material;

constexpr float bound = 1e-6f;
// The seven lengths are cycled so that run boundaries fall at shifting offsets; a length of 1
// exercises single-sample runs.
constexpr int runLengths[] = { 512, 1, 37, 480, 32, 100, 511 };

struct Layout
{
    Material material;
    double rate;
    int channels;
};

// Four materials × four rates × mono and stereo makes 32 layouts.
std::vector<Layout> everyLayout()
{
    std::vector<Layout> all;
    for (auto material : kv3test::allMaterials)
        for (double rate : kv3test::allRates)
            for (int channels : { 1, 2 })
                all.push_back ({ material, rate, channels });
    return all;
}

std::string describe (const Layout& l)
{
    return std::string (kv3test::nameOf (l.material)) + " " + std::to_string ((int) l.rate) + " Hz " + std::to_string (l.channels) + " ch";
}

// One signal per channel; materialSignal makes channel 1 differ from channel 0, so crossed
// channels show.
std::vector<std::vector<float>> inputsFor (const Layout& l, int length)
{
    std::vector<std::vector<float>> in;
    for (int ch = 0; ch < l.channels; ++ch)
        in.push_back (kv3test::materialSignal (l.material, l.rate, length, ch));
    return in;
}

/** Calls step (start, n) over the signal in runs of varying length. */
template <typename Step>
void inRuns (int length, Step&& step)
{
    // k walks the length table modulo 7, and the last run is cut to what remains. For 3000
    // samples, the runs sum to 2835 after thirteen runs, so the fourteenth takes 165 rather than
    // 511.
    for (int start = 0, k = 0; start < length; ++k)
    {
        const int n = std::min (runLengths[k % 7], length - start);
        step (start, n);
        start += n;
    }
}

/** A section design per index, moved with the run number so that coefficients change between runs. */
BiquadCoefficients sectionDesign (double rate, int index, int run)
{
    // Index 0..5 gives 45, 67.5, 101.25… Hz. The gain steps −12, −8, −4, 0, +4 dB as run goes
    // 0..4, then repeats, and index modulo 4 picks the section type.
    const double f = 45.0 * std::pow (1.5, index);
    const double gain = std::pow (10.0, (-12.0 + (run % 5) * 4.0) / 20.0);
    switch (index % 4)
    {
        case 0: return design::lowShelf (rate, f, 0.707, gain);
        case 1: return design::peak (rate, f, 1.2, gain);
        case 2: return design::highShelf (rate, f, 0.5, gain);
        default: return design::bandPass (rate, f, 1.2);
    }
}

TEST (FilterKernels, StereoCascadeMatchesTheFrameworksFiltersInSeries)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& layout : everyLayout())
        for (int sections : { 1, 2, 3, 6 })
        {
            const int length = 3000;
            // Both forms start from identical copies of the input.
            auto fast = inputsFor (layout, length), reference = fast;
            std::vector<BiquadLanes> lanes ((size_t) sections);
            std::vector<std::array<Filter, 2>> filters ((size_t) sections);
            // The framework filters are prepared with the run-0 designs. Both forms are then
            // rewritten with the same design before every run, including the first.
            for (int k = 0; k < sections; ++k)
                for (auto& f : filters[(size_t) k])
                    prepareFilter (f, sectionDesign (layout.rate, k, 0));

            int run = 0;
            inRuns (length, [&] (int start, int n)
            {
                for (int k = 0; k < sections; ++k)
                {
                    const auto c = sectionDesign (layout.rate, k, run);
                    // Coefficients are written to both lanes even for mono input.
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        writeCoefficients (lanes[(size_t) k], ch, c);
                        writeCoefficients (filters[(size_t) k][(size_t) ch], c);
                    }
                }
                ++run;
                // Mono passes a null second pointer along with a channel count of 1; input and
                // output are the same pointers, so the cascade works in place.
                float* channels[2] = { fast[0].data() + start, layout.channels > 1 ? fast[1].data() + start : nullptr };
                runStereoCascade (lanes.data(), sections, channels, channels, layout.channels, n);
                // The reference runs each channel through the sections in index order, the same
                // order as the cascade.
                for (int ch = 0; ch < layout.channels; ++ch)
                    for (int k = 0; k < sections; ++k)
                        filterRun (filters[(size_t) k][(size_t) ch], reference[(size_t) ch].data() + start,
                                   reference[(size_t) ch].data() + start, n);
            });
            for (int ch = 0; ch < layout.channels; ++ch)
                EXPECT_LE (kv3test::largestDifference (fast[(size_t) ch], reference[(size_t) ch]), bound)
                    << describe (layout) << ", " << sections << " sections, channel " << ch;
        }
}

TEST (FilterKernels, ParallelPeaksMatchTheFrameworksFiltersSideBySide)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& layout : everyLayout())
    {
        // runParallelPeaks takes one input signal, so only mono layouts are run.
        if (layout.channels != 1)
            continue;
        const int length = 3000;
        const auto in = inputsFor (layout, length)[0];
        BiquadLanes banks[2];
        Filter filters[8];
        std::vector<float> lane0 ((size_t) length), reference ((size_t) length), scratch ((size_t) length);
        for (int m = 0; m < 8; ++m)
        {
            // Lane 0 of the first bank holds a 150 Hz low-pass, and the other seven lanes hold
            // band-passes at bandFrequency(0..6), Q 1.2. Four lanes fit in each bank.
            const auto c = m == 0 ? design::lowPass (layout.rate, 150.0, 0.707) : design::bandPass (layout.rate, bandFrequency (m - 1), 1.2);
            writeCoefficients (banks[m / 4], m % 4, c);
            prepareFilter (filters[m], c);
        }

        inRuns (length, [&] (int start, int n)
        {
            float peaks[8];
            runParallelPeaks (banks[0], banks[1], in.data() + start, n, peaks, lane0.data() + start);
            for (int m = 0; m < 8; ++m)
            {
                // Only lane 0's filtered output is kept for comparison; the other lanes' outputs
                // go to scratch just to measure their peak.
                float* out = m == 0 ? reference.data() + start : scratch.data();
                filterRun (filters[m], in.data() + start, out, n);
                // The kernel's peak for each lane must equal the peak of that run alone, not of
                // the signal so far.
                EXPECT_LE (std::abs (peaks[m] - kv3test::peakOf (out, n)), bound) << describe (layout) << " lane " << m;
            }
        });
        EXPECT_LE (kv3test::largestDifference (lane0, reference), bound) << describe (layout);
    }
}

/** The tilt as two of the framework's shelves per channel, rewritten from the stage's smoothed values. */
TEST (FilterKernels, TiltStageMatchesTwoFrameworkShelvesPerChannel)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& layout : everyLayout())
    {
        // 0.1 s of material at each rate.
        const int length = (int) (layout.rate * 0.1);
        auto fast = inputsFor (layout, length), reference = fast;
        TiltStage tilt;
        tilt.prepare (layout.rate, { 6.0f, 90.0f, 0.707f });
        tilt.updateCoefficients (6.0f);
        // The framework shelves start with default coefficients and are rewritten from the stage's
        // values before each run.
        Filter shelves[2][2];
        for (auto& channel : shelves)
            for (auto& f : channel)
                prepareFilter (f, {});

        int run = 0;
        inRuns (length, [&] (int start, int n)
        {
            // gravity and pivot move every few runs, so the shelves are rewritten while they ring
            const float gravity = (run++ / 4) % 2 == 0 ? 12.0f : -20.0f;
            tilt.advance (n, { gravity, 60.0f + (float) (run % 3) * 40.0f, 0.9f });
            // The shelves are designed from the values read after advance, so the reference
            // applies those end-of-advance values across the whole run.
            const auto low = TiltStage::lowShelfFor (layout.rate, tilt.tiltNowDb(), tilt.pivotNowHz(), tilt.slopeNow());
            const auto high = TiltStage::highShelfFor (layout.rate, tilt.tiltNowDb(), tilt.pivotNowHz(), tilt.slopeNow());
            float* channels[2] = { fast[0].data() + start, layout.channels > 1 ? fast[1].data() + start : nullptr };
            tilt.process (channels, layout.channels, n);
            for (int ch = 0; ch < layout.channels; ++ch)
            {
                // Low shelf first, then high shelf, for each channel.
                writeCoefficients (shelves[ch][0], low);
                writeCoefficients (shelves[ch][1], high);
                for (auto& f : shelves[ch])
                    filterRun (f, reference[(size_t) ch].data() + start, reference[(size_t) ch].data() + start, n);
            }
        });
        for (int ch = 0; ch < layout.channels; ++ch)
            EXPECT_LE (kv3test::largestDifference (fast[(size_t) ch], reference[(size_t) ch]), bound) << describe (layout);
    }
}

/** The sub-cut as one framework high-pass per channel and the fade between dry and filtered. */
TEST (FilterKernels, SubCutStageMatchesAFrameworkHighPassAndItsFade)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& layout : everyLayout())
    {
        const int length = (int) (layout.rate * 0.1);
        auto fast = inputsFor (layout, length), reference = fast;
        SubCutStage stage;
        stage.prepare (layout.rate, 512, false, 35.0f);
        Filter highPass[2];
        for (auto& f : highPass)
            prepareFilter (f, design::subCut (layout.rate, 35.0f));
        // Coefficient of a one-pole with a 15 ms time constant, the fade the stage is expected to
        // use.
        const float a = (float) std::exp (-1.0 / (layout.rate * 0.015));
        float mix = 0.0f;
        // 512 samples covers the longest run length.
        std::vector<float> filtered (512);

        int run = 0;
        inRuns (length, [&] (int start, int n)
        {
            // The stage is on for three runs, then off for three, and so on. The frequency, read
            // after run is incremented, begins at 50 Hz and steps through 70, 90, 30.
            const bool on = (run++ / 3) % 2 == 0;
            const float frequency = 30.0f + (float) (run % 4) * 20.0f;
            stage.updateCoefficients (frequency);
            float* channels[2] = { fast[0].data() + start, layout.channels > 1 ? fast[1].data() + start : nullptr };
            stage.process (channels, layout.channels, n, on);

            // Each channel restarts the fade from the same saved mix, so both channels get the
            // same curve; afterwards, mix takes the last channel's end value.
            float m = mix;
            for (int ch = 0; ch < layout.channels; ++ch)
            {
                writeCoefficients (highPass[ch], design::subCut (layout.rate, frequency));
                auto* x = reference[(size_t) ch].data() + start;
                // The reference runs the high-pass on every run, whether the stage is on or off.
                filterRun (highPass[ch], x, filtered.data(), n);
                m = mix;
                for (int i = 0; i < n; ++i)
                {
                    // The fade's target is 1 while on and 0 while off.
                    m = (1.0f - a) * (on ? 1.0f : 0.0f) + a * m;
                    // A crossfade from dry to filtered by the current mix: at mix 0 the sample
                    // stays dry, at mix 1 it is fully filtered.
                    x[i] = x[i] + m * (filtered[(size_t) i] - x[i]);
                }
            }
            mix = m;
            // The stage's mix must agree exactly with the reference's, not just to within bound.
            EXPECT_EQ (stage.currentMix(), mix);
        });
        for (int ch = 0; ch < layout.channels; ++ch)
            EXPECT_LE (kv3test::largestDifference (fast[(size_t) ch], reference[(size_t) ch]), bound) << describe (layout);
    }
}
/** The ducking stage's filters as framework filters: the key's low-pass and band-passes, the bass's
    band-passes, and per channel six peak filters in series rewritten from the depths the stage wrote.
    Runs one 32-sample sub-block per call, so that every sub-block's coefficients can be read back. */
class ReferenceDucking
{
public:
    // The key low-pass is 150 Hz at Q 0.707. The key and bass band-passes sit at each band's
    // frequency with Q 1.2, and the cut peaks start with default coefficients.
    explicit ReferenceDucking (double sampleRate) : rate (sampleRate)
    {
        prepareFilter (keyLowpass, design::lowPass (rate, 150.0, 0.707));
        for (int m = 0; m < numBands; ++m)
        {
            prepareFilter (keyBands[m], design::bandPass (rate, bandFrequency (m), 1.2));
            prepareFilter (bassBands[m], design::bandPass (rate, bandFrequency (m), 1.2));
            for (auto& channel : cut)
                prepareFilter (channel[m], {});
        }
    }

    void checkKey (const DuckingStage& stage, const std::vector<float>& keyMono, const std::string& where)
    {
        const int n = (int) keyMono.size();
        std::vector<float> filtered ((size_t) n), scratch ((size_t) n);
        filterRun (keyLowpass, keyMono.data(), filtered.data(), n);
        // A floor of 1e-9 keeps the division finite when every band is silent.
        float peaks[numBands], top = 1e-9f;
        for (int m = 0; m < numBands; ++m)
        {
            filterRun (keyBands[m], keyMono.data(), scratch.data(), n);
            peaks[m] = kv3test::peakOf (scratch.data(), n);
            top = std::max (top, peaks[m]);
        }
        for (int i = 0; i < n; ++i)
            ASSERT_LE (std::abs (stage.keyFiltered()[i] - filtered[(size_t) i]), bound) << where;
        // Each band weight is that band's peak divided by the largest peak: peaks of 0.2 and 0.4
        // give weights 0.5 and 1.
        for (int m = 0; m < numBands; ++m)
            ASSERT_LE (std::abs (stage.bandWeight (m) - peaks[m] / top), bound) << where << " band " << m;
    }

    void checkActivity (const DuckingStage& stage, const float* dry, int n, const std::string& where)
    {
        std::vector<float> scratch ((size_t) n);
        float peaks[numBands], top = 1e-9f;
        for (int m = 0; m < numBands; ++m)
        {
            filterRun (bassBands[m], dry, scratch.data(), n);
            peaks[m] = kv3test::peakOf (scratch.data(), n);
            top = std::max (top, peaks[m]);
        }
        // std::exchange returns the previous flag and sets it. The first call therefore gets g = 0
        // and takes the measurement as it is; later calls smooth with a 20 ms time constant per
        // run. At 48 kHz with n = 32, g = e^(−32/960) ≈ 0.967.
        const float g = std::exchange (activityMeasured, true) ? (float) std::exp (-n / (rate * 0.02)) : 0.0f;
        for (int m = 0; m < numBands; ++m)
        {
            // Maps the relative peak linearly from 0.08 (activity 0) to 0.35 (activity 1),
            // clamped: a relative peak of 0.215 gives 0.5.
            const float a = juce::jlimit (0.0f, 1.0f, (peaks[m] / top - 0.08f) / (0.35f - 0.08f));
            activity[m] = a * (1.0f - g) + g * activity[m];
            ASSERT_LE (std::abs (stage.bassActivity (m) - activity[m]), bound) << where << " band " << m;
        }
    }

    /** The key envelope sample by sample, and the sub-block's depth from its highest value. */
    void checkEnvelope (const DuckingStage& stage, const float* keySource, int n, const std::string& where)
    {
        // The release coefficient is for 10 ms; the attack is instant, since any higher input
        // replaces the envelope outright.
        const float r = (float) std::exp (-1.0 / (rate * 0.01));
        float highest = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            envelope = keySource[i] > envelope ? keySource[i] : r * envelope + (1.0f - r) * keySource[i];
            highest = std::max (highest, envelope);
        }
        ASSERT_EQ (stage.envelope(), envelope) << where;
        // The threshold of −30 dB and ratio 4 must match the arguments the test passes to process.
        ASSERT_EQ (stage.depthDb(), DuckingStage::depthFor (highest, -30.0f, 4.0f)) << where;
    }

    void cutLikeTheStage (const DuckingStage& stage, std::vector<std::vector<float>>& channels, int start, int n, float focus)
    {
        // When the stage reports idle filters, the reference channels are left untouched too.
        if (! stage.filtersRunning())
            return;
        for (int m = 0; m < numBands; ++m)
        {
            const float depth = stage.lastWrittenDepthDb (m);
            // The peak's gain is the written depth as a cut, with depth 6 dB giving about 0.501. A
            // depth of zero or below gives unity gain, and Q is the focus.
            const auto c = design::peak (rate, bandFrequency (m), focus, depth > 0.0f ? std::pow (10.0, -depth / 20.0) : 1.0);
            for (auto& channel : cut)
                writeCoefficients (channel[m], c);
        }
        // Each channel runs its six peaks in series, band 0 first.
        for (size_t ch = 0; ch < channels.size(); ++ch)
            for (auto& f : cut[ch])
                filterRun (f, channels[ch].data() + start, channels[ch].data() + start, n);
    }

private:
    double rate;
    Filter keyLowpass, keyBands[numBands], bassBands[numBands], cut[2][numBands];
    float activity[numBands] { 1, 1, 1, 1, 1, 1 };
    // The initial activity of 1 is never used in a comparison, because the first measurement
    // replaces it.
    bool activityMeasured = false; // the first measurement is taken as it is
    float envelope = 0.0f;
};

TEST (FilterKernels, DuckingStageMatchesFrameworkFiltersForSideChainAndGroupKeys)
{
    juce::ScopedNoDenormals noDenormals;
    // One sub-block per call, so every sub-block's state can be read back and checked.
    constexpr int n = DuckingStage::subBlockSize;
    const float focus = 1.5f;
    for (const auto& layout : everyLayout())
        for (bool sideChain : { true, false })
        {
            // 0.3 s rounded down to whole sub-blocks: at 44.1 kHz, 13 230 samples become 13 216.
            const int length = (int) (layout.rate * 0.3) / n * n;
            auto fast = inputsFor (layout, length), reference = fast;
            // The dry copy of channel 0 is taken before any processing, so activity is measured on
            // unprocessed input.
            const auto dry = fast[0];
            const auto key = kv3test::kickTrain (50.0, layout.rate, length, (int) (layout.rate * 0.1), 0.9f);
            DuckingStage stage;
            stage.prepare (layout.rate, 512);
            ReferenceDucking expected (layout.rate);
            const auto where = describe (layout) + (sideChain ? " side chain" : " group key");

            for (int start = 0; start < length; start += n)
            {
                const float* sc[] = { key.data() + start };
                DuckingStage::GroupKey group;
                // a group level that holds for a while, so that the envelope settles between steps
                group.level = std::abs (key[(size_t) (start / (8 * n) * (8 * n))]);
                for (int m = 0; m < numBands; ++m)
                    group.bandPeaks[(size_t) m] = 0.2f * (float) (m + 1);
                stage.acquireKey (sideChain ? sc : nullptr, 1, n, group, true, focus);
                if (sideChain)
                    expected.checkKey (stage, std::vector<float> (key.begin() + start, key.begin() + start + n), where);

                stage.updateBassActivity (dry.data() + start, n, true);
                expected.checkActivity (stage, dry.data() + start, n, where);

                float* channels[2] = { fast[0].data() + start, layout.channels > 1 ? fast[1].data() + start : nullptr };
                stage.process (channels, layout.channels, n, 4.0f, -30.0f);
                // The envelope's input is the constant group level, or, with a side chain, the
                // magnitude of the stage's filtered key.
                std::vector<float> keySource ((size_t) n, group.level);
                if (sideChain)
                    for (int i = 0; i < n; ++i)
                        keySource[(size_t) i] = std::abs (stage.keyFiltered()[i]);
                expected.checkEnvelope (stage, keySource.data(), n, where);
                expected.cutLikeTheStage (stage, reference, start, n, focus);
                // A failed ASSERT inside a helper only leaves that helper, so the loop checks for
                // a fatal failure itself and stops.
                if (HasFatalFailure())
                    return;
            }
            // Without any ducking, the peak filters would stay at unity and the comparison would
            // prove nothing.
            EXPECT_GT (stage.depthDb(), 0.0f) << where << ": the key must duck, or nothing is compared";
            for (int ch = 0; ch < layout.channels; ++ch)
                EXPECT_LE (kv3test::largestDifference (fast[(size_t) ch], reference[(size_t) ch]), bound) << where;
        }
}

TEST (FilterKernels, OnePoleRunMatchesTheRecursionAndSettles)
{
    juce::ScopedNoDenormals noDenormals;
    // A 15 ms time constant at 48 kHz is 720 samples, so 40 000 steps is about 55 time constants.
    const float a = (float) std::exp (-1.0 / (48000.0 * 0.015));
    for (float start : { 0.0f, 1.0f, -1.0f, 0.3f })
        for (float target : { 0.0f, 1.0f, -1.0f })
        {
            std::vector<float> values (40000), expected (40000);
            float v = start;
            for (auto& e : expected)
                e = v = (1.0f - a) * target + a * v;
            const float last = OnePole::run (start, target, a, values.data(), (int) values.size());
            EXPECT_EQ (values, expected) << start << " to " << target;
            EXPECT_EQ (last, expected.back());
            // Every nonzero target must count as settled. For a zero target, settled is expected
            // only where the decay has reached exactly zero in float.
            EXPECT_EQ (OnePole::settled (last, target, a), target != 0.0f || last == 0.0f) << "settles within 40000 steps";
        }
}

/** The polarity multiplier against the one-pole run sample by sample, settled or moving. */
TEST (FilterKernels, PolarityMatchesTheOnePoleSampleBySample)
{
    const double rate = 48000.0;
    const float a = (float) std::exp (-1.0 / (rate * 0.015));
    OutputStage stage;
    stage.prepare (rate, 1.0f);
    // p carries the multiplier across blocks, because the glide continues from one block into the
    // next.
    float p = 1.0f;
    const auto input = kv3test::materialSignal (Material::noise, rate, 512, 0);
    // flips, then long enough on each side for the glide to settle
    const float targets[] = { 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f };
    for (int block = 0; block < 200; ++block)
    {
        // Each target holds for 30 blocks; 200 blocks reach the seventh entry.
        const float target = targets[block / 30];
        stage.beginBlock (0.0f);
        auto left = input, right = input;
        stage.applyPolarity (left.data(), 512, target);
        stage.applyPolarity (right.data(), 512, target);
        stage.endBlock();
        float q = p;
        for (size_t i = 0; i < input.size(); ++i)
        {
            q = (1.0f - a) * target + a * q;
            ASSERT_EQ (left[i], input[i] * q) << block;
            // The right channel must see the same multiplier sequence as the left, so both calls
            // in a block start from the value carried in.
            ASSERT_EQ (right[i], input[i] * q) << block;
        }
        p = q;
    }
}
} // namespace

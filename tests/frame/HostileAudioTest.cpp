// What a broken host or upstream plug-in can send: NaN, infinities, denormals, full-scale squares and
// DC, on the main input and on the side chain, in both roles. Nothing non-finite may come out, and a
// non-finite sample must leave no trace: the output equals that of a twin fed 0 in its place.

#include "support/ProcessorHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using kv3test::ProcessorHarness;
using Signal = std::vector<float>;

constexpr double rate = 48000.0;
constexpr int length = 24000;

Signal cleanMain() { return kv3test::mix (kv3test::sine (55.0, rate, length, 0.4f), kv3test::sine (110.0, rate, length, 0.2f)); }
Signal cleanKey() { return kv3test::kickTrain (60.0, rate, length, 12000, 0.7f); }

/** Everything on: sub-cut, ducking, auto-gain, ceiling, and a learn pass running. */
void allOn (ProcessorHarness& h, float role, float group)
{
    h.set ("role", role);
    h.set ("group", group);
    for (auto* id : { "hpf_on", "dyn_on", "autogain", "tp_safe", "learn" })
        h.set (id, 1.0f);
    h.set ("dyn_thresh", -30.0f);
    h.prepare();
}

bool allFinite (const Signal& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

struct Spoiler
{
    const char* name;
    std::function<void (Signal&)> spoil;
    bool nonFinite; // the spoiled samples are to be read as zeros
};

void burst (Signal& x, float value)
{
    for (int i = 5000; i < 5300; ++i)
        x[(size_t) i] = value;
}

const Spoiler spoilers[] = {
    { "NaN", [] (Signal& x) { burst (x, std::numeric_limits<float>::quiet_NaN()); }, true },
    { "PlusInfinity", [] (Signal& x) { burst (x, std::numeric_limits<float>::infinity()); }, true },
    { "MinusInfinityOnce", [] (Signal& x) { x[7777] = -std::numeric_limits<float>::infinity(); }, true },
    { "Denormals", [] (Signal& x) { for (auto& v : x) v *= 1e-39f; }, false },
    { "FullScaleSquare", [] (Signal& x) { for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 400) % 2 ? 1.0f : -1.0f; }, false },
    { "DC", [] (Signal& x) { std::fill (x.begin(), x.end(), 1.0f); }, false },
};

/** The signal as the engine must treat it: non-finite samples become zeros. */
Signal withZerosForNonFinite (Signal x)
{
    for (auto& v : x)
        if (! std::isfinite (v))
            v = 0.0f;
    return x;
}

enum class Site { kickMain, bassMain, bassSidechain };

struct HostileCase
{
    Site site;
    const Spoiler* spoiler;

    friend void PrintTo (const HostileCase& c, std::ostream* out) { *out << c.spoiler->name << " at site " << (int) c.site; }
};

class HostileAudio : public testing::TestWithParam<HostileCase> {};

/** How loud the output may get. A Kick instance passes its audio untouched. A Bass instance ends in the
    true-peak ceiling G (on, at its default -0.5 dB), which holds the oversampled signal under G; the filter
    back down to the host's rate then rings on the edges the clipper leaves. A band limit overshoots a step
    by at most about 9 % of the step's height (Gibbs), and the largest step under the ceiling goes from -G
    to +G: so G * (1 + 2 * 0.09). Without the ceiling the full-scale square comes out above 2. */
float peakLimit (Site site, const Signal& main)
{
    if (site == Site::kickMain)
        return kv3test::peakOf (withZerosForNonFinite (main));
    return std::pow (10.0f, -0.5f / 20.0f) * (1.0f + 2.0f * 0.09f);
}

/** Runs the case in `group`; returns the output and the input spectrum the analyser ended with. */
std::pair<Signal, Signal> runCase (Site site, const Signal& main, const Signal& key, float group)
{
    const bool kick = site == Site::kickMain;
    ProcessorHarness h (rate, 512, 2, kick ? 0 : 2);
    allOn (h, kick ? 0.0f : 1.0f, group);
    auto out = kick ? h.run (main) : h.run (main, key);
    Signal spectrum;
    for (auto& bin : h.processor.getLearnAnalyser().inputSpectrum())
        spectrum.push_back (bin.get());
    return { out, spectrum };
}

TEST_P (HostileAudio, NeverLeavesTheOutputNonFiniteAndLeavesNoTrace)
{
    const auto [site, spoiler] = GetParam();
    auto main = cleanMain();
    auto key = cleanKey();
    spoiler->spoil (site == Site::bassSidechain ? key : main);

    const auto [out, spectrum] = runCase (site, main, key, 2.0f);
    EXPECT_TRUE (allFinite (out));
    EXPECT_TRUE (allFinite (spectrum));
    EXPECT_LE (kv3test::peakOf (out), peakLimit (site, main));

    if (spoiler->nonFinite)
    {
        const auto [twinOut, twinSpectrum] = runCase (site, withZerosForNonFinite (main), withZerosForNonFinite (key), 3.0f);
        EXPECT_EQ (out, twinOut) << "the output is exactly the twin's, from the first sample after the burst on";
        EXPECT_EQ (spectrum, twinSpectrum) << "the analyser never saw the burst";
    }
}

std::vector<HostileCase> allCases()
{
    std::vector<HostileCase> cases;
    for (auto site : { Site::kickMain, Site::bassMain, Site::bassSidechain })
        for (auto& spoiler : spoilers)
            cases.push_back ({ site, &spoiler });
    return cases;
}

std::string caseName (const testing::TestParamInfo<HostileCase>& test)
{
    static const char* const siteNames[] = { "KickMain", "BassMain", "BassSidechain" };
    return std::string (siteNames[(int) test.param.site]) + test.param.spoiler->name;
}

INSTANTIATE_TEST_SUITE_P (Inputs, HostileAudio, testing::ValuesIn (allCases()), caseName);

/** A Kick and a Bass instance of `group`, block by block; returns the bass output. */
Signal runLinkedPair (const Signal& hits, float group)
{
    ProcessorHarness kick, bass;
    allOn (kick, 0.0f, group);
    allOn (bass, 1.0f, group);
    const auto bassIn = cleanMain();
    Signal out;
    for (int start = 0; start < length; start += 512)
    {
        const int end = std::min (length, start + 512);
        kick.run (Signal (hits.begin() + start, hits.begin() + end));
        const auto block = bass.run (Signal (bassIn.begin() + start, bassIn.begin() + end));
        out.insert (out.end(), block.begin(), block.end());
    }
    return out;
}

TEST (HostileAudio, NaNIntoALinkedKickLeavesTheBassDuckingAsBefore)
{
    auto hits = cleanKey();
    burst (hits, std::numeric_limits<float>::quiet_NaN());
    const auto out = runLinkedPair (hits, 4.0f);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (out, runLinkedPair (withZerosForNonFinite (hits), 1.0f))
        << "the Kick's filters never saw the NaN, so its later hits still duck the bass";
}

TEST (HostileAudio, ABypassedInstancePassesNoNaN)
{
    ProcessorHarness bass;
    allOn (bass, 1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    juce::MidiBuffer midi;
    bass.processor.processBlockBypassed (buffer, midi);
    bass.processor.processBlockBypassed (buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}
} // namespace

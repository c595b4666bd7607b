// The plug-in as a host meets it: description, parameters, bus layouts, latency, bypass, state.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace kv3host;
using namespace kv3test;
using testing::HasSubstr;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Returns true only when both signals have the same length and every sample has the same bit
// pattern. Unlike float ==, memcmp tells -0.0f from 0.0f and compares denormals exactly, so it
// catches any arithmetic, even one that leaves the value numerically equal.
bool bitIdentical (const Signal& a, const Signal& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// Checks the static description the host reads before creating an instance, then checks the same
// facts on a live instance. These include stereo main buses, a second input bus named Sidechain
// that starts disabled, no MIDI in either direction and a zero tail.
TEST (HostedDescription, IdentifiesAStereoEqEffectWithoutMidi)
{
    const auto& description = HostedPlugin::description();
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.name, "KV-3");
    EXPECT_EQ (description.manufacturerName, "FERX AUDIO");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_THAT (description.category.toStdString(), HasSubstr ("Fx"));
    EXPECT_THAT (description.category.toStdString(), HasSubstr ("EQ"));
    EXPECT_FALSE (description.isInstrument);

    HostedPlugin plugin;
    auto& instance = plugin.instance();
    EXPECT_EQ (instance.getName(), "KV-3");
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (instance.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance.getMainBusNumOutputChannels(), 2);
    ASSERT_EQ (instance.getBusCount (true), 2);
    EXPECT_EQ (instance.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (instance.getBus (true, 1)->isEnabled());
}

// The host-facing order is every table entry in table order, then the bypass at index
// table.size(), then Program last, which is why the count is the table size plus two.
TEST (HostedParameters, AreAllInOrderWithTheirDefaultsThenTheBypassAndTheProgram)
{
    HostedPlugin plugin;
    const auto params = plugin.instance().getParameters();
    const auto& table = parameterTable();
    ASSERT_EQ (params.size(), (int) table.size() + 2);

    for (size_t i = 0; i < table.size(); ++i)
    {
        SCOPED_TRACE (table[i].id);
        // The cast gives access to getParameterID. If the wrapper hands back any other parameter
        // type, the assertion stops this entry.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (hostParameterId (table[i].id)));
        EXPECT_EQ (hosted->getName (64), table[i].name);
        EXPECT_TRUE (hosted->isAutomatable());

        // the framework snaps a default to the parameter's grid: slope's 0.707 reaches the host as 0.71
        const float range = table[i].maximum - table[i].minimum;
        // Rounds the default to a whole number of steps above the minimum, so this assumes every
        // table step is non-zero. The host's normalised default is mapped back to plain units by
        // minimum + value * range. The tolerance scales with the range, so wide ranges get
        // proportional slack.
        const float onGrid = table[i].minimum
                           + std::round ((table[i].defaultValue - table[i].minimum) / table[i].step) * table[i].step;
        EXPECT_NEAR (table[i].minimum + hosted->getDefaultValue() * range, onGrid, 1e-5f * range);
        // get reads the plain value, so a fresh instance must already sit on the snapped default
        // and not on the table's raw one.
        EXPECT_NEAR (plugin.get (table[i].id), onGrid, 1e-5f * range);
    }

    // the framework's wrapper publishes the factory presets' list as one program parameter, after the bypass
    EXPECT_EQ (params.getLast()->getName (64), "Program");

    // The bypass must be the same object the processor reports through getBypassParameter, and it
    // must start off.
    auto* bypass = params[(int) table.size()];
    EXPECT_EQ (bypass, plugin.instance().getBypassParameter());
    EXPECT_EQ (bypass->getName (64), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

// These are the texts as the framework formats them: choice names for choice parameters, and two
// decimals for continuous values.
TEST (HostedParameters, ShowTheFrameworkDefaultTexts)
{
    HostedPlugin plugin;
    EXPECT_EQ (plugin.parameter ("role").getCurrentValueAsText(), "Bass");
    EXPECT_EQ (plugin.parameter ("group").getCurrentValueAsText(), "1");
    EXPECT_EQ (plugin.parameter ("pivot").getCurrentValueAsText(), "100.00");
    EXPECT_EQ (plugin.parameter ("slope").getCurrentValueAsText(), "0.71");
    EXPECT_EQ (plugin.parameter ("drive_algo").getCurrentValueAsText(), "Tube");
    EXPECT_EQ (plugin.parameter ("os_factor").getCurrentValueAsText(), "Off");
    EXPECT_EQ (plugin.parameter ("tp_ceiling").getCurrentValueAsText(), "-0.50");
}

//==============================================================================
struct LayoutCase
{
    // The name labels the case through PrintTo and the suite's name generator. accepted is the
    // expected result of setBusesLayout.
    const char* name;
    juce::AudioChannelSet input, output, sidechain;
    bool accepted;
};

// Gives gtest a readable label for each case instead of a byte dump of the struct.
void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class HostedLayouts : public testing::TestWithParam<LayoutCase>
{
};

// Builds a layout with the main input first and the sidechain second on the input side. The result
// must match accepted both from setBusesLayout and in the layout read back. A rejected layout must
// leave the previous layout in place.
TEST_P (HostedLayouts, AreAcceptedOnlyWithMatchingMonoOrStereoMainBuses)
{
    const auto& c = GetParam();
    HostedPlugin plugin;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.inputBuses.add (c.sidechain);
    layout.outputBuses.add (c.output);

    const auto before = plugin.instance().getBusesLayout();
    EXPECT_EQ (plugin.instance().setBusesLayout (layout), c.accepted);
    EXPECT_EQ (plugin.instance().getBusesLayout() == layout, c.accepted);
    if (! c.accepted)
    {
        EXPECT_TRUE (plugin.instance().getBusesLayout() == before);
    }
}

using Set = juce::AudioChannelSet;
// Accepted cases have main input and output both mono or both stereo, with a sidechain that is
// disabled, mono or stereo. Rejected cases have mismatched main channel counts, a surround main
// bus or a surround sidechain.
INSTANTIATE_TEST_SUITE_P (
    Layouts, HostedLayouts,
    testing::Values (LayoutCase { "StereoNoSidechain", Set::stereo(), Set::stereo(), Set::disabled(), true },
                     LayoutCase { "StereoStereoSidechain", Set::stereo(), Set::stereo(), Set::stereo(), true },
                     LayoutCase { "StereoMonoSidechain", Set::stereo(), Set::stereo(), Set::mono(), true },
                     LayoutCase { "MonoNoSidechain", Set::mono(), Set::mono(), Set::disabled(), true },
                     LayoutCase { "MonoStereoSidechain", Set::mono(), Set::mono(), Set::stereo(), true },
                     LayoutCase { "MonoInStereoOut", Set::mono(), Set::stereo(), Set::disabled(), false },
                     LayoutCase { "StereoInMonoOut", Set::stereo(), Set::mono(), Set::disabled(), false },
                     LayoutCase { "Surround", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
                     LayoutCase { "SurroundSidechain", Set::stereo(), Set::stereo(), Set::create5point1(), false }),
    [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
class HostedLatency : public testing::Test
{
protected:
    HostedPlugin plugin;

    // Each block is cleared before processing, so the plug-in only ever sees silence. The buffer
    // uses bufferChannels(), which sizes it for the current layout, and processing lets the
    // reported latency follow parameter changes.
    void runSilence (int blocks)
    {
        juce::AudioBuffer<float> buffer (plugin.bufferChannels(), block);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin.process (buffer);
        }
    }
};

TEST_F (HostedLatency, OfABassIsTheDelayItsAudioActuallyHas)
{
    // autogain and tp_safe are switched off before prepare, so only the oversampler's delay is
    // measured.
    plugin.set ({ { "autogain", 0.0f }, { "tp_safe", 0.0f } });
    plugin.prepare (rate, block);
    const int latency = plugin.latencyOnceSettled (4);
    EXPECT_EQ (latency, 4) << "the 4x oversampler delays by about 4.4 samples";

    // The oversampler's filters delay bass frequencies by about 4.4 samples (a little more toward
    // the top of the band); the host is told the delay rounded.
    for (const double frequency : { 40.0, 200.0, 1000.0 })
    {
        // Eight blocks of sine are used. The phase delay is measured from sample 4 * block over 4
        // * block samples, skipping the first half where filters are still settling. The 0.5
        // tolerance means the measured delay must round to the reported value.
        const auto input = sine (frequency, rate, 8 * block, 0.5f);
        const auto out = plugin.run ({ input, input });
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (phaseDelayAt (input, out[(size_t) ch], frequency, rate, 4 * block, 4 * block), latency, 0.5)
                << frequency << " Hz, channel " << ch;
    }
}

TEST_F (HostedLatency, OfAKickIsZero)
{
    plugin.set ("role", 0.0f);
    plugin.prepare (rate, block);
    runSilence (1);
    EXPECT_EQ (plugin.latencyOnceSettled (0), 0);
}

// Latency must follow the role without a new prepare. The default role reports 4, role 0 reports
// 0, and role 1 reports 4 again, each after two blocks of silence.
TEST_F (HostedLatency, FollowsTheRoleWhilePlaying)
{
    plugin.prepare (rate, block);
    runSilence (2);
    ASSERT_EQ (plugin.latencyOnceSettled (4), 4);

    plugin.set ("role", 0.0f);
    runSilence (2);
    EXPECT_EQ (plugin.latencyOnceSettled (0), 0);

    plugin.set ("role", 1.0f);
    runSilence (2);
    EXPECT_EQ (plugin.latencyOnceSettled (4), 4);
}

//==============================================================================
class HostedBypass : public testing::TestWithParam<int>
{
};

TEST_P (HostedBypass, DelaysTheMainChannelsByExactlyTheReportedLatency)
{
    const int role = GetParam();
    HostedPlugin plugin;
    plugin.set ("role", (float) role);
    plugin.prepare (rate, block);
    {
        juce::AudioBuffer<float> warmUp (2, block);
        warmUp.clear();
        // One processed block lets the reported latency settle before bypass starts. A Kick
        // reports 0, so bypass must pass the input straight through; a Bass reports 4.
        plugin.process (warmUp);
    }
    const int latency = plugin.latencyOnceSettled (role == 0 ? 0 : 4);
    EXPECT_EQ (latency, role == 0 ? 0 : 4);

    // odd block sizes so that the delay has to carry across block boundaries
    const int length = 6000;
    const Signal left = whiteNoise (length, 1, 0.5f), right = whiteNoise (length, 2, 0.5f);
    Signal outLeft, outRight;
    // Block sizes run 1, 4, 13, 40, 121, 364, 75, 226, 170 and so on, since 364 * 3 % 509 + 1 =
    // 75. Sizes stay between 1 and 509, and n trims the last block to the remaining length.
    for (int start = 0, size = 1; start < length; start += size, size = size * 3 % 509 + 1)
    {
        const int n = std::min (size, length - start);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.copyFrom (0, 0, left.data() + start, n);
        buffer.copyFrom (1, 0, right.data() + start, n);
        plugin.processBypassed (buffer);
        outLeft.insert (outLeft.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        outRight.insert (outRight.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }

    // Shifts x right by latency, zero-filling the first latency samples and dropping the last
    // latency. With latency 0 this is a plain copy. Matching it bit for bit shows that bypass
    // neither scales nor filters the main channels.
    auto delayed = [&] (const Signal& x) {
        Signal y ((size_t) length, 0.0f);
        std::copy (x.begin(), x.end() - latency, y.begin() + latency);
        return y;
    };
    EXPECT_TRUE (bitIdentical (outLeft, delayed (left)));
    EXPECT_TRUE (bitIdentical (outRight, delayed (right)));
}

INSTANTIATE_TEST_SUITE_P (Roles, HostedBypass, testing::Values (0, 1),
                          [] (const auto& test) { return test.param == 0 ? "Kick" : "Bass"; });

//==============================================================================
class HostedKick : public testing::TestWithParam<bool>
{
};

// The Kick role must pass its main channels through untouched. This holds even with gravity,
// volume, dynamics and the high-pass enabled, with a mono or stereo main input and with a live
// stereo sidechain.
TEST_P (HostedKick, OutputIsBitIdenticalToItsInputInEveryChannel)
{
    const bool mono = GetParam();
    HostedPlugin plugin;
    ASSERT_TRUE (plugin.setLayout (mono ? Set::mono() : Set::stereo(), Set::stereo()));
    plugin.set ({ { "role", 0.0f }, { "gravity", 30.0f }, { "volume", 12.0f }, { "dyn_on", 1.0f }, { "hpf_on", 1.0f } });
    plugin.prepare (rate, 256);

    const int length = 48000;
    Signal left = mix (kickTrain (55.0, rate, length, 12000, 0.9f), whiteNoise (length, 3, 0.05f));
    Signal right = sine (1234.5, rate, length, 1.0f);
    // values that any arithmetic would disturb
    left[100] = 1.0e-40f;
    left[101] = -0.0f;
    right[200] = 8.0f;
    right[201] = -1.0e-39f;

    // Channel order is the main input channels (one or two), then the two sidechain channels, both
    // carrying the same 60 Hz key.
    std::vector<Signal> in { left };
    if (! mono)
        in.push_back (right);
    const Signal key = sine (60.0, rate, length, 0.5f);
    in.push_back (key);
    in.push_back (key);

    const auto out = plugin.run (in);
    EXPECT_TRUE (bitIdentical (out[0], left));
    if (! mono)
    {
        EXPECT_TRUE (bitIdentical (out[1], right));
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostedKick, testing::Values (false, true),
                          [] (const auto& test) { return test.param ? "Mono" : "Stereo"; });

//==============================================================================
namespace
{
// These attributes must close the saved root element, in this order, after whatever parameter
// attributes come first.
const char* const learnedAttributes[] = { "detectHz", "phasePolarity", "agLearned", "agRmsDb", "agKick", "agBands" };

juce::StringArray tokens (const juce::String& text)
{
    juce::StringArray result;
    result.addTokens (text, " ", "");
    return result;
}
} // namespace

TEST (HostedState, OfAFreshInstanceEndsWithTheLearnedDefaults)
{
    HostedPlugin plugin;
    // saveState returns the host's blob, and pluginXmlOf extracts the plug-in's own XML from it. A
    // null result fails the assertion before any attribute is read.
    const auto xml = pluginXmlOf (plugin.saveState());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");

    const int count = xml->getNumAttributes();
    ASSERT_GE (count, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (xml->getAttributeName (count - 6 + i), learnedAttributes[i]);

    EXPECT_EQ (xml->getDoubleAttribute ("detectHz"), 150.0);
    EXPECT_EQ (xml->getDoubleAttribute ("phasePolarity"), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("agLearned"), "0");
    EXPECT_EQ (xml->getDoubleAttribute ("agRmsDb"), -100.0);
    EXPECT_EQ (xml->getDoubleAttribute ("agKick"), 0.0);
    const auto bands = xml->getStringAttribute ("agBands");
    EXPECT_EQ (tokens (bands).size(), 24);
    // Each band is saved as "0", so 24 characters plus 23 separating spaces give 47.
    EXPECT_EQ (bands.length(), 24 + 23) << "24 single-digit zeros and 23 spaces";
}

// The learned values are not parameters, so they are injected by editing the source's saved XML.
// hostStateWith wraps the edited XML back into a host blob. The restored instance must report them
// both through get and in its own re-saved XML.
TEST (HostedState, RestoresEveryParameterAndEveryLearnedValue)
{
    const std::vector<std::pair<const char*, float>> values {
        { "gravity", -17.5f }, { "pivot", 250.0f }, { "autogain", 0.0f }, { "volume", -6.25f }, { "slope", 1.5f },
        { "role", 0.0f }, { "group", 3.0f }, { "gain", 7.0f }, { "hpf_freq", 42.0f }, { "hpf_on", 1.0f },
        { "dyn_on", 1.0f }, { "dyn_thresh", -33.0f }, { "sc_ratio", 9.0f }, { "drive_algo", 3.0f },
        { "os_factor", 2.0f }, { "sc_focus", 3.5f }, { "tp_safe", 0.0f }, { "tp_ceiling", -2.5f },
    };
    // A tiny value, a large value and a repeating fraction check that the band text round-trips.
    // The tolerance of 1e-5 * max(1, v) allows ±1.23456 for 123456.0 and 1e-5 for values below
    // one.
    const float bandValues[24] = { 0.25f, 1.5e-05f, 123456.0f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f,
                                   8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 0.333333f };

    juce::MemoryBlock saved;
    {
        HostedPlugin source;
        for (const auto& [id, value] : values)
            source.set (id, value);
        auto xml = pluginXmlOf (source.saveState());
        ASSERT_NE (xml, nullptr);
        juce::StringArray bands;
        for (float v : bandValues)
            bands.add (juce::String (v));
        xml->setAttribute ("detectHz", 87.5);
        xml->setAttribute ("phasePolarity", -1.0);
        xml->setAttribute ("agLearned", 1);
        xml->setAttribute ("agRmsDb", -23.75);
        xml->setAttribute ("agKick", 0.5);
        xml->setAttribute ("agBands", bands.joinIntoString (" "));
        saved = hostStateWith (*xml);
    }

    HostedPlugin restored;
    restored.loadState (saved);
    for (const auto& [id, value] : values)
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR (restored.get (id), value, 1e-4f);
    }

    const auto xml = pluginXmlOf (restored.saveState());
    ASSERT_NE (xml, nullptr);
    for (const auto& [id, value] : values)
        EXPECT_NEAR (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value"), value, 1e-4) << id;
    EXPECT_EQ (xml->getDoubleAttribute ("detectHz"), 87.5);
    EXPECT_EQ (xml->getDoubleAttribute ("phasePolarity"), -1.0);
    EXPECT_EQ (xml->getIntAttribute ("agLearned"), 1);
    EXPECT_EQ (xml->getDoubleAttribute ("agRmsDb"), -23.75);
    EXPECT_EQ (xml->getDoubleAttribute ("agKick"), 0.5);
    const auto bands = tokens (xml->getStringAttribute ("agBands"));
    ASSERT_EQ (bands.size(), 24);
    for (int j = 0; j < 24; ++j)
        EXPECT_NEAR (bands[j].getFloatValue(), bandValues[j], 1e-5f * std::max (1.0f, bandValues[j])) << "band " << j;
}

TEST (HostedState, RestoredLearnedValuesReachTheAudio)
{
    // A restored polarity of -1 inverts the bass; restored auto-gain data (kick peak 0.5, bass RMS -20 dB,
    // flat equaliser) sets the level 8 dB under the kick: 20 log10 (0.5) - 8 + 20 = +5.98 dB.
    const Signal bass = sine (80.0, rate, 24000, 0.1f);

    // With autogain off, the reference gives the unscaled, uninverted output that the learned
    // instance is compared against.
    HostedPlugin reference;
    reference.set ("autogain", 0.0f);
    reference.prepare (rate, block);
    const auto expected = reference.run ({ bass, bass })[0];

    HostedPlugin learned;
    auto xml = pluginXmlOf (learned.saveState());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("phasePolarity", -1.0);
    xml->setAttribute ("agLearned", 1);
    xml->setAttribute ("agRmsDb", -20.0);
    xml->setAttribute ("agKick", 0.5);
    learned.loadState (hostStateWith (*xml));
    // Loading agLearned = 1 must leave autogain on. Otherwise the expected level below would not
    // apply.
    ASSERT_EQ (learned.get ("autogain"), 1.0f);
    learned.prepare (rate, block);
    const auto out = learned.run ({ bass, bass })[0];

    // cross / energy is the least-squares gain of out against expected over the second half, from
    // sample 12000 onward. Its sign gives the polarity and its size the level: -10^(5.98 / 20) ≈
    // -1.99.
    double cross = 0.0, energy = 0.0;
    for (size_t i = 12000; i < out.size(); ++i)
    {
        cross += (double) out[i] * expected[i];
        energy += (double) expected[i] * expected[i];
    }
    EXPECT_NEAR (cross / energy, -std::pow (10.0, (20.0 * std::log10 (0.5) - 8.0 + 20.0) / 20.0), 0.01);
}

// The Bass chain measured through the host with real audio: tilt, sub-cut, silence, ceiling.

#include "support/HostedPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using namespace kv3host;
using namespace kv3test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// one second of tone, measured over its second half: whole cycles of every test frequency (all
// multiples of 2 Hz), long after every smoother and filter has settled
constexpr int length = (int) rate;
constexpr int settled = length / 2;

double gainDbAt (HostedPlugin& plugin, double frequency, float amplitude = 0.1f)
{
    const auto in = sine (frequency, rate, length, amplitude);
    const auto out = plugin.run ({ in, in });
    const double left = toDb (magnitudeAt (out[0], frequency, rate, settled, length - settled) / amplitude);
    const double right = toDb (magnitudeAt (out[1], frequency, rate, settled, length - settled) / amplitude);
    EXPECT_NEAR (left, right, 1e-3) << "both channels get the same processing";
    return left;
}
} // namespace

//==============================================================================
struct TiltCase
{
    float gravity, pivot;
    double frequency, expectedDb;
};

void PrintTo (const TiltCase& c, std::ostream* os)
{
    *os << "gravity " << c.gravity << ", pivot " << c.pivot << " Hz, at " << c.frequency << " Hz";
}

class HostedTilt : public testing::TestWithParam<TiltCase>
{
};

TEST_P (HostedTilt, ShelvesHalfTheGravityEachSideOfThePivot)
{
    // Two or more octaves from the pivot each shelf has all but reached its gain (gravity / 2) and the
    // other is all but flat; at the pivot the two shelves' half gains cancel.
    const auto& c = GetParam();
    HostedPlugin plugin;
    plugin.set ({ { "gravity", c.gravity }, { "pivot", c.pivot }, { "autogain", 0.0f }, { "tp_safe", 0.0f } });
    plugin.prepare (rate, block);
    EXPECT_NEAR (gainDbAt (plugin, c.frequency), c.expectedDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedTilt,
                          testing::Values (TiltCase { 12.0f, 100.0f, 20.0, -6.0 }, TiltCase { 12.0f, 100.0f, 2000.0, 6.0 },
                                           TiltCase { 12.0f, 100.0f, 100.0, 0.0 }, TiltCase { -12.0f, 100.0f, 20.0, 6.0 },
                                           TiltCase { -12.0f, 100.0f, 2000.0, -6.0 }, TiltCase { 12.0f, 300.0f, 30.0, -6.0 },
                                           TiltCase { 12.0f, 300.0f, 4000.0, 6.0 }, TiltCase { 0.0f, 100.0f, 50.0, 0.0 }));

TEST (HostedMonoBass, ProcessesItsOneChannel)
{
    HostedPlugin plugin;
    ASSERT_TRUE (plugin.setLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()));
    plugin.set ({ { "gravity", 12.0f }, { "autogain", 0.0f }, { "tp_safe", 1.0f } });
    plugin.prepare (rate, block);
    ASSERT_EQ (plugin.bufferChannels(), 2) << "mono main bus, then the mono side chain";
    EXPECT_EQ (plugin.latencyOnceSettled (4), 4);

    const auto in = sine (20.0, rate, length, 0.1f);
    const auto out = plugin.run ({ in, Signal (in.size(), 0.0f) });
    EXPECT_NEAR (toDb (magnitudeAt (out[0], 20.0, rate, settled, length - settled) / 0.1), -6.0, 0.5);
}

//==============================================================================
struct SubCutCase
{
    bool on;
    float corner;
    double frequency, expectedDb;
};

void PrintTo (const SubCutCase& c, std::ostream* os)
{
    *os << (c.on ? "on" : "off") << ", Sub Cut " << c.corner << ", at " << c.frequency << " Hz";
}

class HostedSubCut : public testing::TestWithParam<SubCutCase>
{
};

TEST_P (HostedSubCut, IsASecondOrderHighPassAtTheClampedCorner)
{
    // Butterworth: -3.01 dB at the corner, -12.3 dB an octave below; settings up to 20 Hz give 20 Hz.
    const auto& c = GetParam();
    HostedPlugin plugin;
    plugin.set ({ { "hpf_on", c.on ? 1.0f : 0.0f }, { "hpf_freq", c.corner }, { "autogain", 0.0f }, { "tp_safe", 0.0f } });
    plugin.prepare (rate, block);
    EXPECT_NEAR (gainDbAt (plugin, c.frequency), c.expectedDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostedSubCut,
                          testing::Values (SubCutCase { true, 100.0f, 100.0, -3.01 }, SubCutCase { true, 100.0f, 50.0, -12.30 },
                                           SubCutCase { true, 100.0f, 1000.0, 0.0 }, SubCutCase { true, 50.0f, 50.0, -3.01 },
                                           SubCutCase { true, 0.0f, 20.0, -3.01 }, SubCutCase { true, 10.0f, 10.0, -12.30 },
                                           SubCutCase { false, 100.0f, 30.0, 0.0 }));

//==============================================================================
TEST (HostedBassSilence, WithEverySwitchOffIsExactSilence)
{
    HostedPlugin plugin;
    plugin.set ({ { "autogain", 0.0f }, { "tp_safe", 0.0f }, { "hpf_on", 0.0f }, { "dyn_on", 0.0f }, { "learn", 0.0f },
                  { "gravity", 12.0f }, { "gain", 6.0f } });
    plugin.prepare (rate, block);
    const Signal silence ((size_t) rate * 2, 0.0f);
    const auto out = plugin.run ({ silence, silence });
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::count (out[(size_t) ch].begin(), out[(size_t) ch].end(), 0.0f), (long) silence.size())
            << "channel " << ch;
}

//==============================================================================
struct CeilingCase
{
    const char* name;
    float ceilingDb;
    Signal signal;
};

void PrintTo (const CeilingCase& c, std::ostream* os) { *os << c.name; }

class HostedCeiling : public testing::TestWithParam<CeilingCase>
{
};

TEST_P (HostedCeiling, HoldsFullScaleAndHotSignalsUnderTheCeiling)
{
    // The soft clipper keeps every oversampled sample under the ceiling; filtering back down may
    // overshoot by the oversampler's ripple, a few hundredths at most for bass material. (Broadband
    // material such as full-scale noise grows well past that in the IIR filters' phase spread.)
    const auto& c = GetParam();
    HostedPlugin plugin;
    plugin.set ({ { "tp_safe", 1.0f }, { "tp_ceiling", c.ceilingDb }, { "autogain", 0.0f } });
    plugin.prepare (rate, block);
    const auto out = plugin.run ({ c.signal, c.signal });
    const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
    EXPECT_LE (peakOf (out[0]), ceiling + 0.05f);
    EXPECT_LE (peakOf (out[1]), ceiling + 0.05f);
    EXPECT_GT (peakOf (out[0]), 0.7f * ceiling) << "the signal reaches past the knee";
}

namespace
{
Signal sawtooth (double frequency, int harmonics, float amplitude)
{
    Signal x ((size_t) length, 0.0f);
    for (int k = 1; k <= harmonics; ++k)
        x = mix (x, sine (frequency * k, rate, length, amplitude / (float) k));
    return x;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Signals, HostedCeiling,
    testing::Values (CeilingCase { "FullScaleSine", 0.0f, sine (1000.0, rate, length, 1.0f) },
                     CeilingCase { "HotBass", 0.0f, sine (80.0, rate, length, 2.0f) },
                     CeilingCase { "HotSawtoothBass", 0.0f, sawtooth (55.0, 20, 2.0f) },
                     CeilingCase { "HotKickOverBass", 0.0f, mix (kickTrain (55.0, rate, length, 12000, 1.5f), sine (55.0, rate, length, 1.0f)) },
                     CeilingCase { "LowCeiling", -3.0f, mix (sine (60.0, rate, length, 1.5f), sine (180.0, rate, length, 0.5f)) }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (HostedCeilingSwitch, LeavesSignalsBelowTheKneeAndSignalsWithTheSwitchOffAlone)
{
    // below 70 % of the ceiling the curve is the identity: the tone passes at unity
    HostedPlugin below;
    below.set ({ { "tp_safe", 1.0f }, { "tp_ceiling", 0.0f }, { "autogain", 0.0f } });
    below.prepare (rate, block);
    EXPECT_NEAR (gainDbAt (below, 200.0, 0.6f), 0.0, 0.01);

    // switched off, a hot tone passes at full level (the oversampler still runs)
    HostedPlugin off;
    off.set ({ { "tp_safe", 0.0f }, { "tp_ceiling", 0.0f }, { "autogain", 0.0f } });
    off.prepare (rate, block);
    EXPECT_NEAR (gainDbAt (off, 200.0, 2.0f), 0.0, 0.01);
}

// The LV2 plug-in hosted through the framework's LV2 hosting (lilv), beside the VST3 build: the same
// parameters, its state, and linking. Each format's module keeps its own group bus, so a Kick and a
// Bass link only when both are of the same format (see the README).

#include "../../tools/kv3-wine-host/PairRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using namespace kv3wine;

const juce::String pluginUri { "https://ferxaudio.com/plugins/kv3" };

// Three parent steps up from the module file reach the bundle directory, which is what the VST3
// format is asked to scan.
juce::File vst3Bundle()
{
    // <bundle>/Contents/x86_64-linux/KV-3.so
    return juce::File (KV3_VST3_MODULE_FILE).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Two steps up from the module file: the folder that contains the LV2 bundle, used as the only
// search path for the LV2 format.
juce::File lv2Folder() { return juce::File (KV3_LV2_MODULE_FILE).getParentDirectory().getParentDirectory(); }

/** Both formats with the one description each finds; the LV2 world sees only this build's bundle
    (a copy installed in the user's ~/.lv2 has the same URI). */
class BothFormats : public testing::Test
{
protected:
    // HOME is replaced before either format is created; the TemporaryFile only supplies a unique
    // path, which createDirectory turns into a directory. The LV2 format is queried by URI, the
    // VST3 format by bundle path.
    static void SetUpTestSuite()
    {
        home = std::make_unique<juce::TemporaryFile>();
        home->getFile().createDirectory();
        setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);
        lv2 = std::make_unique<juce::LV2PluginFormat>();
        lv2->searchPathsForPlugins (juce::FileSearchPath (lv2Folder().getFullPathName()), false, false);
        lv2->findAllTypesForFile (lv2Types, pluginUri);
        vst3 = std::make_unique<juce::VST3PluginFormat>();
        vst3->findAllTypesForFile (vst3Types, vst3Bundle().getFullPathName());
    }

    // Descriptions are cleared before the formats that produced them are destroyed, and the
    // temporary home is deleted last.
    static void TearDownTestSuite()
    {
        lv2Types.clear();
        vst3Types.clear();
        lv2.reset();
        vst3.reset();
        home->getFile().deleteRecursively();
        home.reset();
    }

    void SetUp() override
    {
        // Each test relies on exactly one description per format, since lv2Source and vst3Source
        // take element 0; with none, the test stops here before indexing.
        ASSERT_EQ (lv2Types.size(), 1) << "no LV2 plug-in " << pluginUri << " in " << lv2Folder().getFullPathName();
        ASSERT_EQ (vst3Types.size(), 1);
    }

    static PluginSource lv2Source() { return { *lv2, *lv2Types[0] }; }
    static PluginSource vst3Source() { return { *vst3, *vst3Types[0] }; }

    // Static, so one scan serves every test of this suite and of FormatPairs, which derives from
    // it.
    static inline std::unique_ptr<juce::TemporaryFile> home;
    static inline std::unique_ptr<juce::LV2PluginFormat> lv2;
    static inline std::unique_ptr<juce::VST3PluginFormat> vst3;
    static inline juce::OwnedArray<juce::PluginDescription> lv2Types, vst3Types;
};

struct Published
{
    juce::String name;
    float defaultValue;
    int steps;
};

std::vector<Published> publishedParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<Published> result;
    for (auto* parameter : plugin.getParameters())
        result.push_back ({ parameter->getName (64), parameter->getDefaultValue(), parameter->getNumSteps() });
    return result;
}

// Linear search that returns the first parameter with that name, or nullptr, which the caller
// treats as a missing parameter.
const Published* findByName (const std::vector<Published>& all, const juce::String& name)
{
    for (const auto& p : all)
        if (p.name == name)
            return &p;
    return nullptr;
}

TEST_F (BothFormats, Lv2PublishesTheVst3ParametersWithTheirDefaults)
{
    Instance viaLv2 (lv2Source().format, lv2Source().description), viaVst3 (vst3Source().format, vst3Source().description);
    ASSERT_TRUE (viaLv2.loaded());
    ASSERT_TRUE (viaVst3.loaded());
    const auto lv2Parameters = publishedParameters (viaLv2.processor());
    const auto vst3Parameters = publishedParameters (viaVst3.processor());
    int matched = 0;
    for (const auto& expected : vst3Parameters)
    {
        if (expected.name == "Bypass")
            continue; // LV2 hosts bypass through the plug-in's `enabled` port
        if (expected.name == "Program")
            continue; // LV2 publishes the factory presets as presets of its own, not as a parameter
        const auto* found = findByName (lv2Parameters, expected.name);
        ASSERT_NE (found, nullptr) << "the LV2 plug-in has no parameter " << expected.name;
        EXPECT_NEAR (found->defaultValue, expected.defaultValue, 1.0e-4f) << expected.name;
        ++matched;
    }
    // Only compared parameters are counted, so this holds only when exactly two VST3 parameters
    // were skipped, one Bypass and one Program, and every other one was found.
    EXPECT_EQ (matched, (int) vst3Parameters.size() - 2);
}

TEST_F (BothFormats, Lv2StateRestoresEveryParameter)
{
    Instance original (lv2Source().format, lv2Source().description), restored (lv2Source().format, lv2Source().description);
    ASSERT_TRUE (original.loaded());
    ASSERT_TRUE (restored.loaded());
    ASSERT_TRUE (original.set ("Role", 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE (original.set ("Group", 3.0f, 1.0f, 4.0f));
    ASSERT_TRUE (original.set ("Gravity", 20.0f, -50.0f, 50.0f));
    ASSERT_TRUE (original.set ("TP Ceiling", -1.5f, -3.0f, 0.0f));
    // LV2 hosts hand parameter changes to the plug-in, and learn its restored values, while it runs
    const std::vector<float> silence (512, 0.0f);
    std::vector<float> output (512);
    // Prepared only after the values are set, so the one processed block carries them into the
    // plug-in before its state is read.
    ASSERT_TRUE (original.prepare (48000.0, 512));
    original.process (silence.data(), output.data(), 512);

    juce::MemoryBlock state;
    original.processor().getStateInformation (state);
    // The state goes in before prepare, and the block processed next is what lets the host learn
    // the restored values before they are compared.
    restored.processor().setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored.prepare (48000.0, 512));
    restored.process (silence.data(), output.data(), 512);

    const auto& before = original.processor().getParameters();
    const auto& after = restored.processor().getParameters();
    ASSERT_EQ (before.size(), after.size());
    // Compared index by index, so both instances must list their parameters in the same order;
    // getValue is normalised, hence the small 1e-4 tolerance.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 1.0e-4f) << before[i]->getName (64);
}

double rmsDb (const Signal& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;
    // The 1e-30 floor keeps the logarithm finite on silence: an all-zero signal gives -300 dB
    // rather than minus infinity.
    return 10.0 * std::log10 (sum / (double) x.size() + 1.0e-30);
}

struct LinkCase
{
    const char* name;
    // linked is the expected outcome for this pairing: whether the Bass should duck under the
    // Kick.
    bool kickAsLv2, bassAsLv2, linked;
};

class FormatPairs : public BothFormats, public testing::WithParamInterface<LinkCase>
{
};

TEST_P (FormatPairs, AKickDucksABassOfItsGroupOnlyWithinOneFormat)
{
    const auto& pair = GetParam();
    const auto out = runLinkedPair (pair.kickAsLv2 ? lv2Source() : vst3Source(), pair.bassAsLv2 ? lv2Source() : vst3Source(),
                                    48000.0, 480, 48000);
    ASSERT_FALSE (out.kick.empty()) << "an instance did not load or prepare";
    // Lone level minus linked level in dB, positive when the linked Bass is quieter: for example
    // -20 dB lone and -23 dB linked give 3, which passes the 0.5 dB bar; an unlinked pair must
    // differ by no more than 1e-6 dB.
    const double ducking = rmsDb (out.loneBass) - rmsDb (out.linkedBass);
    if (pair.linked)
        EXPECT_GT (ducking, 0.5) << "the Bass did not duck under its group's Kick";
    else
        EXPECT_NEAR (ducking, 0.0, 1.0e-6) << "instances of different formats found each other";
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P (Lv2, FormatPairs,
                          testing::Values (LinkCase { "BothLv2", true, true, true },
                                           LinkCase { "Vst3KickLv2Bass", false, true, false },
                                           LinkCase { "Lv2KickVst3Bass", true, false, false }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace

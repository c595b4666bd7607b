/*
 * Pins the processor's parameter list against a table: order, IDs, display names, ranges, defaults
 * and version hints. It also checks how continuous values step and print, and how the raw group
 * value maps to one of four group records.
 */
#include "frame/ParameterLayout.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter, in the order the processor must list them; versionHint is the hint each
// parameter must report.
struct Expected
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    int versionHint;
};

const Expected table[] = {
    { "learn", "Learn", 0, 1, 0, 0 },          { "gravity", "Gravity", -50, 50, 0, 0 },
    { "pivot", "Pivot", 20, 500, 100, 0 },     { "autogain", "Auto-Gain", 0, 1, 1, 0 },
    { "volume", "Output", -24, 24, 0, 1 },     { "slope", "Slope", 0.1f, 2, 0.707f, 1 },
    { "role", "Role", 0, 1, 1, 0 },            { "group", "Group", 1, 4, 1, 1 },
    { "gain", "Gain", -24, 24, 0, 1 },         { "hpf_freq", "Sub Cut", 0, 100, 0, 0 },
    { "hpf_on", "HPF On", 0, 1, 0, 0 },        { "dyn_on", "Dyn In", 0, 1, 0, 0 },
    { "dyn_thresh", "Threshold", -60, 0, 0, 0 }, { "sc_ratio", "Ratio", 1, 10, 4, 0 },
    { "drive_algo", "Drive Type", 0, 3, 1, 0 }, { "os_factor", "Oversampling", 0, 2, 0, 0 },
    { "sc_focus", "SC Focus", 0.5f, 4, 1.2f, 0 }, { "tp_safe", "True-Peak Safe", 0, 1, 1, 0 },
    { "tp_ceiling", "TP Ceiling", -3, 0, -0.5f, 0 },
    // added after the first release, each with a new version hint
    { "link_lookahead", "Link Look-Ahead", 0, 1, 0, 2 }, { "delta", "Delta", 0, 1, 0, 2 },
};

TEST (ParameterLayout, ParametersInOrderWithRangesDefaultsAndHints)
{
    KV3AudioProcessor processor;
    auto& tree = processor.getParameterTree();
    const auto& parameters = processor.getParameters();
    // The count must match, so a parameter added or dropped without a table row fails here.
    ASSERT_EQ (parameters.size(), (int) std::size (table));

    for (int i = 0; i < (int) std::size (table); ++i)
    {
        const auto& e = table[i];
        SCOPED_TRACE (e.id);
        // Each entry must be a ranged parameter, or the range checks below cannot be made.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (64), e.name);
        EXPECT_EQ (p->getVersionHint(), e.versionHint);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.maximum);
        // getValue and getDefaultValue are normalised to 0..1, so the plain default is converted
        // before comparing.
        EXPECT_NEAR (p->getValue(), p->convertTo0to1 (e.defaultValue), 1e-6);
        EXPECT_NEAR (p->getDefaultValue(), p->convertTo0to1 (e.defaultValue), 1e-6);
        EXPECT_NE (tree.getRawParameterValue (e.id), nullptr);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (ParameterLayout, ContinuousParametersStepByHundredthsAndShowTwoDecimals)
{
    KV3AudioProcessor processor;
    auto* gravity = processor.getParameterTree().getParameter ("gravity");
    EXPECT_FLOAT_EQ (dynamic_cast<juce::AudioParameterFloat*> (gravity)->range.interval, 0.01f);
    // With a 0.01 step, 12.345 prints rounded to two decimals as "12.35".
    EXPECT_EQ (gravity->getText (gravity->convertTo0to1 (12.345f), 64), "12.35");
    // The role's default of 1 prints as "Bass".
    EXPECT_EQ (processor.getParameterTree().getParameter ("role")->getCurrentValueAsText(), "Bass");
}

TEST (ParameterLayout, GroupValueTruncatesAndClampsToFourRecords)
{
    // The raw value is truncated, then shifted to a 0-based index and clamped to 0..3: 4.9 gives
    // 3, 0 gives 0, 7 gives 3.
    const std::pair<float, int> cases[] = { { 1.0f, 0 }, { 2.0f, 1 }, { 4.0f, 3 }, { 4.9f, 3 }, { 0.0f, 0 }, { 7.0f, 3 } };
    for (auto [raw, index] : cases)
        EXPECT_EQ (kv3::ParameterCache::groupIndexFrom (raw), index) << raw;
}
} // namespace

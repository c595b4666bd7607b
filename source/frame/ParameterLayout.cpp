/*
 * Builds the host parameter layout and caches the tree's raw value pointers so the engine can take
 * one plain snapshot of them per block. The defaults given here reappear as the fallbacks in
 * read() and as the initializers of BlockParameters, so a pointer the tree lacks reads as an
 * untouched parameter. Boolean parameters are stored as raw floats and read as on above 0.5; role
 * and group are turned into zero-based indices on the way out.
 */
#include "frame/ParameterLayout.h"

namespace kv3
{
namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // The int placed in ParameterID is the parameter's version hint; booleans get 0 unless a hint
    // is passed.
    void addBool (Layout& layout, const char* id, const char* name, bool defaultValue, int hint = 0)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, hint }, name, defaultValue));
    }

    void addFloat (Layout& layout, const char* id, const char* name, float low, float high, float defaultValue, int hint)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, hint }, name, low, high, defaultValue));
    }

    // Choice parameters are always created with version hint 0.
    void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, choices, defaultIndex));
    }

    // Relaxed loads give each value on its own, with no ordering against the other parameters.
    float valueOf (const std::atomic<float>* p, float fallback) noexcept
    {
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }

    // A raw value above 0.5 is on, so 1 reads as true and 0 as false.
    bool isOn (const std::atomic<float>* p, bool fallback) noexcept
    {
        return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback;
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    addBool (layout, ids::learn, "Learn", false);
    addFloat (layout, ids::gravity, "Gravity", -50.0f, 50.0f, 0.0f, 0);
    addFloat (layout, ids::pivot, "Pivot", 20.0f, 500.0f, 100.0f, 0);
    addBool (layout, ids::autogain, "Auto-Gain", true);
    addFloat (layout, ids::volume, "Output", -24.0f, 24.0f, 0.0f, 1);
    addFloat (layout, ids::slope, "Slope", 0.1f, 2.0f, 0.707f, 1);
    addChoice (layout, ids::role, "Role", { "Kick", "Bass" }, 1);
    // Group is an integer from 1 to 4, default 1, which groupIndexFrom maps to index 0.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { ids::group, 1 }, "Group", 1, 4, 1));
    addFloat (layout, ids::gain, "Gain", -24.0f, 24.0f, 0.0f, 1);
    addFloat (layout, ids::hpfFreq, "Sub Cut", 0.0f, 100.0f, 0.0f, 0);
    addBool (layout, ids::hpfOn, "HPF On", false);
    addBool (layout, ids::dynOn, "Dyn In", false);
    addFloat (layout, ids::dynThresh, "Threshold", -60.0f, 0.0f, 0.0f, 0);
    addFloat (layout, ids::scRatio, "Ratio", 1.0f, 10.0f, 4.0f, 0);
    addChoice (layout, ids::driveAlgo, "Drive Type", { "Cubic", "Tube", "Tape", "Asym" }, 1);
    addChoice (layout, ids::osFactor, "Oversampling", { "Off", "2x", "4x" }, 0);
    addFloat (layout, ids::scFocus, "SC Focus", 0.5f, 4.0f, 1.2f, 0);
    addBool (layout, ids::tpSafe, "True-Peak Safe", true);
    addFloat (layout, ids::tpCeiling, "TP Ceiling", -3.0f, 0.0f, -0.5f, 0);
    // added after the first release: off keeps the sound and the latency of states saved before them
    addBool (layout, ids::linkLookahead, "Link Look-Ahead", false, 2);
    addBool (layout, ids::delta, "Delta", false, 2);
    return layout;
}

// The pointers point into parameters the tree's processor owns, so the cache must not outlive that
// tree.
ParameterCache::ParameterCache (juce::AudioProcessorValueTreeState& tree)
    : learn (tree.getRawParameterValue (ids::learn)),
      gravity (tree.getRawParameterValue (ids::gravity)),
      pivot (tree.getRawParameterValue (ids::pivot)),
      autogain (tree.getRawParameterValue (ids::autogain)),
      volume (tree.getRawParameterValue (ids::volume)),
      slope (tree.getRawParameterValue (ids::slope)),
      role (tree.getRawParameterValue (ids::role)),
      group (tree.getRawParameterValue (ids::group)),
      gain (tree.getRawParameterValue (ids::gain)),
      hpfFreq (tree.getRawParameterValue (ids::hpfFreq)),
      hpfOn (tree.getRawParameterValue (ids::hpfOn)),
      dynOn (tree.getRawParameterValue (ids::dynOn)),
      dynThresh (tree.getRawParameterValue (ids::dynThresh)),
      scRatio (tree.getRawParameterValue (ids::scRatio)),
      scFocus (tree.getRawParameterValue (ids::scFocus)),
      tpSafe (tree.getRawParameterValue (ids::tpSafe)),
      tpCeiling (tree.getRawParameterValue (ids::tpCeiling)),
      linkLookahead (tree.getRawParameterValue (ids::linkLookahead)),
      delta (tree.getRawParameterValue (ids::delta))
{
}

int ParameterCache::groupIndexFrom (float rawGroup) noexcept
{
    // Truncates, shifts to zero-based and clamps: 2.9 gives 1, 1 gives 0, 0 gives -1 clamped to 0,
    // and 7 gives 3.
    return juce::jlimit (0, 3, (int) rawGroup - 1);
}

int ParameterCache::roleIndex() const noexcept
{
    // Rounded rather than truncated, so a raw 0.6 reads as 1 (Bass); a missing parameter also
    // reads as Bass, the layout's default choice.
    return role != nullptr ? (int) std::lround (role->load (std::memory_order_relaxed)) : (int) Role::bass;
}

int ParameterCache::groupIndex() const noexcept
{
    return group != nullptr ? groupIndexFrom (group->load (std::memory_order_relaxed)) : 0;
}

BlockParameters ParameterCache::read() const noexcept
{
    // Each field is loaded from its own atomic, so one snapshot can mix values from before and
    // after a concurrent host change.
    BlockParameters p;
    p.learn = isOn (learn, false);
    p.gravity = valueOf (gravity, 0.0f);
    p.pivot = valueOf (pivot, 100.0f);
    p.autogain = isOn (autogain, true);
    p.volume = valueOf (volume, 0.0f);
    p.slope = valueOf (slope, 0.707f);
    p.role = roleIndex();
    p.group = groupIndex();
    p.gain = valueOf (gain, 0.0f);
    p.hpfFreq = valueOf (hpfFreq, 0.0f);
    p.hpfOn = isOn (hpfOn, false);
    p.dynOn = isOn (dynOn, false);
    p.dynThresh = valueOf (dynThresh, 0.0f);
    p.scRatio = valueOf (scRatio, 4.0f);
    p.scFocus = valueOf (scFocus, 1.2f);
    p.tpSafe = isOn (tpSafe, true);
    p.tpCeiling = valueOf (tpCeiling, -0.5f);
    p.linkLookahead = isOn (linkLookahead, false);
    p.delta = isOn (delta, false);
    return p;
}
} // namespace kv3

/*
 * Lists the parameter IDs a preset carries and the wider set the window edits, and moves plain
 * values between those parameters and Values maps. capture and defaults read the tree into maps
 * keyed by ID, and applyValues writes a map back as host-notified gestures. differs and legalise
 * compare and vet values that come from elsewhere. Each function that looks an ID up in the tree
 * skips or refuses an ID the tree does not hold.
 */
#include "presets/SoundSettings.h"

#include "frame/ParameterLayout.h"

#include <cmath>

namespace kv3::presets
{
const std::vector<juce::String>& soundParameterIds()
{
    static const std::vector<juce::String> list {
        ids::gravity, ids::pivot,     ids::slope,      ids::autogain, ids::gain,      ids::volume,
        ids::hpfFreq, ids::hpfOn,     ids::dynOn,      ids::dynThresh, ids::scRatio,  ids::scFocus,
        ids::tpSafe,  ids::tpCeiling, ids::driveAlgo,  ids::osFactor,
    };
    return list;
}

const std::vector<juce::String>& editableParameterIds()
{
    // Built once, on first use, from a copy of the sound list, so role and group come after the
    // sixteen sound IDs.
    static const std::vector<juce::String> list = []
    {
        auto all = soundParameterIds();
        all.push_back (ids::role);
        all.push_back (ids::group);
        return all;
    }();
    return list;
}

float currentValue (const juce::RangedAudioParameter& parameter)
{
    // getValue is normalised to 0..1; converting it through the parameter's range gives the plain
    // value that Values maps store.
    return parameter.convertFrom0to1 (parameter.getValue());
}

Values capture (juce::AudioProcessorValueTreeState& tree, const std::vector<juce::String>& ids)
{
    Values values;
    for (const auto& id : ids)
        if (auto* parameter = tree.getParameter (id))
            values[id] = currentValue (*parameter);
    return values;
}

Values defaults (juce::AudioProcessorValueTreeState& tree)
{
    Values values;
    for (const auto& id : soundParameterIds())
        if (auto* parameter = tree.getParameter (id))
            values[id] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    return values;
}

void applyValues (juce::AudioProcessorValueTreeState& tree, const Values& values)
{
    for (const auto& [id, value] : values)
    {
        auto* parameter = tree.getParameter (id);
        if (parameter == nullptr)
            continue;
        const float normalised = parameter->convertTo0to1 (value);
        // Normalised values are compared exactly; an equal one is skipped, so no gesture or host
        // notification is sent for a parameter that would not move.
        if (normalised == parameter->getValue())
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}

bool valuesDiffer (float a, float b) noexcept
{
    // The tolerance is relative to b with a floor of 1: for b = 0.2 the limit is 0.00005, and for
    // b = 1000 it is 0.05.
    return std::abs (a - b) > 0.5e-4f * std::max (1.0f, std::abs (b));
}

bool differs (const Values& a, const Values& b)
{
    // Only b's IDs are checked, so extra entries in a never count as a difference.
    for (const auto& [id, value] : b)
    {
        const auto other = a.find (id);
        if (other == a.end() || valuesDiffer (other->second, value))
            return true;
    }
    return false;
}

bool legalise (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float& value)
{
    auto* parameter = tree.getParameter (id);
    if (parameter == nullptr || ! std::isfinite (value))
        return false;
    const auto& range = parameter->getNormalisableRange();
    // The value is only clamped to the range's ends; no snapping to the range's interval happens
    // here.
    value = juce::jlimit (range.start, range.end, value);
    return true;
}
} // namespace kv3::presets

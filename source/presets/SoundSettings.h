#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace kv3::presets
{
/** Plain parameter values by parameter ID. */
using Values = std::map<juce::String, float>;

/** The parameters a preset and an A/B slot carry: everything that shapes the sound. Never `learn`
    (a trigger), `role` or `group` (they belong to the track), nor any parameter not listed here, such
    as a listening switch. */
const std::vector<juce::String>& soundParameterIds();

/** What the window can change and its history restores: the sound parameters plus `role` and `group`. */
const std::vector<juce::String>& editableParameterIds();

/** A parameter's value in its own range. */
float currentValue (const juce::RangedAudioParameter& parameter);

/** The current plain values of the listed parameters the tree holds. */
Values capture (juce::AudioProcessorValueTreeState& tree, const std::vector<juce::String>& ids);

/** Each parameter's default, for the sound parameters. */
Values defaults (juce::AudioProcessorValueTreeState& tree);

/** Sets every listed value the tree holds and that differs from the current one, each as one gesture
    with the host told, so parameters glide through the engine's usual smoothing. */
void applyValues (juce::AudioProcessorValueTreeState& tree, const Values& values);

/** True when a value of `b` is missing from `a` or differs from it by more than float rounding. */
bool differs (const Values& a, const Values& b);
/** True when value a differs from value b by more than float rounding. */
bool valuesDiffer (float a, float b) noexcept;

/** The parameter's value range clamps the value; non-finite values are refused (false). */
bool legalise (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float& value);
} // namespace kv3::presets

#pragma once

#include "presets/SoundSettings.h"

#include <vector>

namespace kv3::presets
{
/** A named starting point: the values it changes from the parameters' defaults. Every sound parameter
    it does not name goes back to its default when it loads. */
struct FactoryPreset
{
    const char* name;
    std::vector<std::pair<const char*, float>> changes;
};

/** The factory presets, in the order hosts list them as programs. The first is the plain default. */
const std::vector<FactoryPreset>& factoryPresets();

/** The complete sound values of a factory preset: the defaults with its changes over them. */
Values valuesOf (const FactoryPreset& preset, const Values& defaultValues);
} // namespace kv3::presets

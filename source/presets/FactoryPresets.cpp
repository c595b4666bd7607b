#include "presets/FactoryPresets.h"

#include "frame/ParameterLayout.h"

namespace kv3::presets
{
// Each tuned on generated material of its kind (scripts/preset-material.py) rendered through kv3-render
// with a learn pass: the threshold and ratio give the cut its kind wants in the bands where kick and bass
// meet (deep for a long 808 under a sub, light for acoustic material), the pivot and sub-cut follow
// where that bass has its fundamentals and harmonics.
const std::vector<FactoryPreset>& factoryPresets()
{
    static const std::vector<FactoryPreset> list {
        { "Default", {} },
        { "808 Long + Sub",
          { { ids::gravity, -8.0f }, { ids::pivot, 70.0f }, { ids::slope, 0.6f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 24.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -8.0f }, { ids::scRatio, 2.5f }, { ids::scFocus, 0.9f } } },
        { "Rock Kick + DI Bass",
          { { ids::gravity, 14.0f }, { ids::pivot, 120.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 35.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -10.0f }, { ids::scRatio, 3.0f }, { ids::scFocus, 1.4f } } },
        { "Tight Funk + Slap",
          { { ids::gravity, 18.0f }, { ids::pivot, 150.0f }, { ids::slope, 1.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 40.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -12.0f }, { ids::scRatio, 3.0f }, { ids::scFocus, 2.0f } } },
        { "EDM Kick + Synth Bass",
          { { ids::gravity, 4.0f }, { ids::pivot, 90.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 30.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -8.0f }, { ids::scRatio, 4.0f }, { ids::scFocus, 1.0f } } },
        { "Tilt Only", { { ids::gravity, 12.0f }, { ids::pivot, 100.0f } } },
        { "Ducking Only", { { ids::dynOn, 1.0f }, { ids::dynThresh, -8.0f }, { ids::scRatio, 3.0f } } },
        { "Gentle Acoustic",
          { { ids::gravity, 5.0f }, { ids::pivot, 110.0f }, { ids::slope, 0.5f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 30.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -14.0f }, { ids::scRatio, 1.8f }, { ids::scFocus, 1.2f } } },
        { "Hip-Hop Boom + Bass",
          { { ids::gravity, -4.0f }, { ids::pivot, 80.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 28.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -6.0f }, { ids::scRatio, 3.0f }, { ids::scFocus, 1.0f } } },
        { "Metal Click + Pick Bass",
          { { ids::gravity, 24.0f }, { ids::pivot, 180.0f }, { ids::slope, 1.2f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 45.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -14.0f }, { ids::scRatio, 3.0f }, { ids::scFocus, 1.8f } } },
        { "Deep House Pump",
          { { ids::gravity, 2.0f }, { ids::pivot, 85.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 28.0f },
            { ids::dynOn, 1.0f }, { ids::dynThresh, -16.0f }, { ids::scRatio, 6.0f }, { ids::scFocus, 0.7f } } },
        { "Sub Cleanup",
          { { ids::gravity, 6.0f }, { ids::pivot, 90.0f }, { ids::hpfOn, 1.0f }, { ids::hpfFreq, 38.0f } } },
    };
    return list;
}

Values valuesOf (const FactoryPreset& preset, const Values& defaultValues)
{
    auto values = defaultValues;
    for (const auto& [id, value] : preset.changes)
        values[id] = value;
    return values;
}
} // namespace kv3::presets

#pragma once

namespace kv3
{
/** The switches that decide which controls of the window apply. */
struct ControlSwitches
{
    bool bass = true;
    bool autoGain = false;
    bool sideChain = false;
    bool hpf = false;
};

/** Whether a control is enabled and how opaque it is drawn. */
struct ControlLook
{
    bool enabled = true;
    float alpha = 1.0f;

    bool operator== (const ControlLook& other) const noexcept { return enabled == other.enabled && alpha == other.alpha; }
};

/** The controls of the window whose state follows the role and the switches. */
enum class Control
{
    learn, gravity, pivot, slope, volume, sideChain, autoGain, hpf, delta, // follow the role alone
    gain,                                                                    // off while auto gain sets it
    threshold, ratio,                                                        // only with the side chain on
    subCut,                                                                  // only with the high-pass on
    knobLabel
};

/** A Kick instance only publishes to its group, so everything is greyed there; on a Bass instance
    a control is greyed while the switch that makes it matter is off. */
ControlLook lookOf (Control control, const ControlSwitches& switches) noexcept;

/** The track selector's menu IDs: 2 x group + role - 1 (role 0 Kick, 1 Bass; group 1..4). */
struct TrackChoice
{
    int role = 1;
    int group = 1;
};

int selectorIdOf (TrackChoice choice) noexcept;
TrackChoice choiceOfSelectorId (int id) noexcept;
} // namespace kv3

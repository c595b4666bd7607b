/*
 * Works out, from the role and three switches, whether each control is enabled and how strongly it
 * is dimmed, and converts between a track choice and the track selector's menu ID in both
 * directions.
 */
#include "editor/EditorRules.h"

namespace kv3
{
namespace
{
    constexpr float dimmed = 0.3f;

    bool switchAllows (Control control, const ControlSwitches& s) noexcept
    {
        switch (control)
        {
            case Control::gain:      return ! s.autoGain;
            case Control::threshold:
            case Control::ratio:     return s.sideChain;
            case Control::subCut:    return s.hpf;
            default:                 return true;
        }
    }
} // namespace

ControlLook lookOf (Control control, const ControlSwitches& switches) noexcept
{
    // A Kick role dims every control, whatever the other switches say.
    if (! switches.bass)
        return { false, dimmed };
    const bool allowed = switchAllows (control, switches);
    return { allowed, allowed ? 1.0f : dimmed };
}

int selectorIdOf (TrackChoice choice) noexcept
{
    // Role 1 in group 3 gives 1 + 6 - 1 = 6; choiceOfSelectorId (6) takes a = 5 and returns role
    // 1, group 3.
    return choice.role + 2 * choice.group - 1;
}

TrackChoice choiceOfSelectorId (int id) noexcept
{
    const int a = id - 1;
    return { a % 2, a / 2 + 1 };
}
} // namespace kv3

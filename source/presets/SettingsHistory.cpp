/*
 * Keeps bounded undo and redo stacks of settings steps; undo and redo move one step between the
 * stacks, and changedValues picks out the values that differ.
 */
#include "presets/SettingsHistory.h"

namespace kv3::presets
{
void SettingsHistory::push (Step step)
{
    redoSteps.clear();
    undoSteps.push_back (std::move (step));
    // At 200 steps, each further push drops the oldest step, so the 201st push loses the first.
    if (undoSteps.size() > maximumSteps)
        undoSteps.pop_front();
}

const Step* SettingsHistory::undo()
{
    if (undoSteps.empty())
        return nullptr;
    redoSteps.push_back (std::move (undoSteps.back()));
    undoSteps.pop_back();
    return &redoSteps.back();
}

const Step* SettingsHistory::redo()
{
    if (redoSteps.empty())
        return nullptr;
    undoSteps.push_back (std::move (redoSteps.back()));
    redoSteps.pop_back();
    return &undoSteps.back();
}

Values changedValues (const Values& from, const Values& to)
{
    Values changed;
    // The comparison is exact, unlike differs(); an ID found only in `from` is left out, so the
    // result holds only what the target side carries.
    for (const auto& [id, value] : to)
        if (const auto f = from.find (id); f == from.end() || f->second != value)
            changed[id] = value;
    return changed;
}
} // namespace kv3::presets

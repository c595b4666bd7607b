#pragma once

#include "presets/SoundSettings.h"

#include <array>
#include <deque>

namespace kv3::presets
{
/** One A/B slot: its settings and the preset they came from. The active slot's settings are the live
    parameters; its `values` are only filled while it is the other slot. */
struct Slot
{
    enum class Kind { none, factory, user };

    Values values;       // empty: never set (switching to it keeps the current settings)
    juce::String presetName;
    Kind kind = Kind::none;
    Values loaded;       // the preset's values as loaded or saved, to tell whether they were changed since

    bool operator== (const Slot& o) const
    {
        return values == o.values && presetName == o.presetName && kind == o.kind && loaded == o.loaded;
    }
};

struct Slots
{
    std::array<Slot, 2> slot;
    int active = 0;

    Slot& current() { return slot[(size_t) active]; }
    const Slot& current() const { return slot[(size_t) active]; }
    Slot& other() { return slot[(size_t) (1 - active)]; }

    bool operator== (const Slots& o) const { return slot == o.slot && active == o.active; }
};

/** What the window changed in one step: the parameters it can reach and the A/B slots, before and after. */
struct Step
{
    Values before, after;
    Slots slotsBefore, slotsAfter;
};

/** The undo and redo stacks of one instance. A new step drops what could be redone. */
class SettingsHistory
{
public:
    static constexpr size_t maximumSteps = 200;

    void push (Step step);
    bool canUndo() const noexcept { return ! undoSteps.empty(); }
    bool canRedo() const noexcept { return ! redoSteps.empty(); }

    /** Moves the latest step to the redo stack and returns it (the caller restores its `before`). */
    const Step* undo();
    /** Moves the latest undone step back and returns it (the caller restores its `after`). */
    const Step* redo();

private:
    std::deque<Step> undoSteps, redoSteps;
};

/** The parameters whose values differ between a step's two sides, with the side's values. */
Values changedValues (const Values& from, const Values& to);
} // namespace kv3::presets

/*
 * Tracks which preset the sound came from, two comparison slots, and an undo history over the
 * editable parameters. Each preset load, slot switch or copy runs between beginStep and endStep,
 * which snapshot the editable parameters and the slots and push a history step only when something
 * differed. Parameter gestures open and close the same steps. Undo and redo apply only the values
 * that changedValues picks out, with the replaying flag set so the replay records nothing. One
 * re-entrant lock guards the slots and step state, and writeState and readState carry the slots
 * and program across sessions.
 */
#include "presets/PresetSession.h"

namespace kv3::presets
{
namespace
{
    const char* kindName (Slot::Kind kind)
    {
        return kind == Slot::Kind::factory ? "factory" : kind == Slot::Kind::user ? "user" : "none";
    }

    // Any text other than the two kind names reads as none, so a damaged state falls back to no
    // preset.
    Slot::Kind kindOf (const juce::String& text)
    {
        return text == "factory" ? Slot::Kind::factory : text == "user" ? Slot::Kind::user : Slot::Kind::none;
    }

    // An empty map writes no element; readValues then returns an empty map for the missing child,
    // so emptiness survives a save and reload.
    void writeValues (juce::XmlElement& parent, const char* tag, const Values& values)
    {
        if (values.empty())
            return;
        auto* element = parent.createNewChildElement (tag);
        for (const auto& id : soundParameterIds())
            if (const auto v = values.find (id); v != values.end())
                element->setAttribute (id, (double) v->second);
    }

    /** Restores parameters and tells no one: the history's own replays and the host's program changes. */
    struct ScopedFlag
    {
        // The old value is kept and put back on exit, so nested uses leave the flag set until the
        // outermost one ends.
        explicit ScopedFlag (bool& f) : flag (f), previous (f) { flag = true; }
        ~ScopedFlag() { flag = previous; }
        bool& flag;
        bool previous;
    };
} // namespace

// The first slot starts as the first factory preset, with its loaded values taken from the live
// parameters, so a fresh instance shows as unmodified. Sound parameters are cached for isModified,
// and every editable parameter gets a listener so its gestures open and close undo steps.
PresetSession::PresetSession (juce::AudioProcessorValueTreeState& t) : tree (t)
{
    auto& first = slots.current();
    first.presetName = factoryPresets().front().name;
    first.kind = Slot::Kind::factory;
    first.loaded = liveSound();

    for (const auto& id : soundParameterIds())
        if (auto* parameter = tree.getParameter (id))
            soundParameters.emplace_back (id, parameter);
    for (const auto& id : editableParameterIds())
        if (auto* parameter = tree.getParameter (id))
        {
            parameter->addListener (this);
            watched.add (parameter);
        }
}

PresetSession::~PresetSession()
{
    // A pending re-announcement is cancelled before the listeners go, so handleAsyncUpdate cannot
    // run against a session being destroyed.
    cancelPendingUpdate();
    for (auto* parameter : watched)
        parameter->removeListener (this);
}

Values PresetSession::liveSound() const { return capture (tree, soundParameterIds()); }

//==============================================================================
int PresetSession::numPrograms() const { return (int) factoryPresets().size(); }

juce::String PresetSession::programName (int index) const
{
    const auto& list = factoryPresets();
    // An index outside the list is named Default rather than refused.
    return juce::isPositiveAndBelow (index, (int) list.size()) ? juce::String (list[(size_t) index].name) : juce::String ("Default");
}

void PresetSession::selectProgram (int index)
{
    const juce::ScopedLock sl (lock);
    if (! juce::isPositiveAndBelow (index, numPrograms()))
        return;
    // beginStep and endStep return at once while replaying is set, so a host program change never
    // enters the undo history.
    ScopedFlag quiet (replaying);
    program = index;
    const auto& preset = factoryPresets()[(size_t) index];
    applyValues (tree, valuesOf (preset, defaults (tree)));
    slots.current() = { {}, preset.name, Slot::Kind::factory, liveSound() };
    // The format wrapper does not pass on parameter changes made inside the host's own program call,
    // so the host would keep showing the old values: they are announced again right after it.
    triggerAsyncUpdate();
}

void PresetSession::handleAsyncUpdate()
{
    // Sends each sound parameter's current value to its listeners again, which is how the host
    // learns the values that a program change set.
    for (const auto& id : soundParameterIds())
        if (auto* parameter = tree.getParameter (id))
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void PresetSession::tellHostProgramChanged()
{
    tree.processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

//==============================================================================
void PresetSession::loadValues (const Values& values, const juce::String& name, Slot::Kind kind)
{
    const juce::ScopedLock sl (lock);
    beginStep();
    applyValues (tree, values);
    // what the parameters took (on their grid), so a fresh load never shows as changed
    slots.current() = { {}, name, kind, liveSound() };
    endStep();
}

void PresetSession::loadFactory (int index)
{
    const juce::ScopedLock sl (lock);
    if (! juce::isPositiveAndBelow (index, numPrograms()))
        return;
    const auto& preset = factoryPresets()[(size_t) index];
    program = index;
    loadValues (valuesOf (preset, defaults (tree)), preset.name, Slot::Kind::factory);
    // A load from the window, unlike the host's own program call, tells the host that its program
    // changed.
    tellHostProgramChanged();
}

Outcome PresetSession::loadUser (const juce::String& name)
{
    // No lock is held while the file is read and parsed; loadValues takes it for the apply.
    const auto parsed = presetLibrary.load (name, tree);
    if (! parsed.ok)
        return Outcome::failure (parsed.message);
    loadValues (parsed.values, name, Slot::Kind::user);
    return {};
}

Outcome PresetSession::stepPreset (int direction)
{
    const juce::ScopedLock sl (lock);
    const auto userNames = presetLibrary.names();
    const int factoryCount = numPrograms(), total = factoryCount + userNames.size();
    const auto& slot = slots.current();
    // Positions run through the factory presets first, then the user names in the order names()
    // sorts them.
    int index = slot.kind == Slot::Kind::user ? factoryCount + userNames.indexOf (slot.presetName) : -1;
    if (slot.kind == Slot::Kind::factory)
        for (int i = 0; i < factoryCount; ++i)
            if (slot.presetName == factoryPresets()[(size_t) i].name)
                index = i;
    // A slot with no preset, or a factory name no longer in the list, starts just outside the
    // list, so stepping forward lands on index 0 and stepping back lands on the last entry.
    if (index < 0 || index >= total)
        index = direction > 0 ? -1 : total;

    Outcome firstFailure;
    for (int k = 1; k <= total; ++k)
    {
        // Wraps in both directions: with a total of 15, index 14 stepped by +1 gives 0, and index
        // 0 stepped by -1 gives (-1 % 15 + 15) % 15 = 14.
        const int candidate = ((index + direction * k) % total + total) % total;
        if (candidate < factoryCount)
        {
            loadFactory (candidate);
            return {};
        }
        // A user file that fails to load is skipped and the next candidate is tried; the first
        // failure's message is kept for the case where no candidate loads.
        const auto outcome = loadUser (userNames[candidate - factoryCount]);
        if (outcome.ok)
            return {};
        if (firstFailure.ok)
            firstFailure = outcome;
    }
    return firstFailure;
}

Outcome PresetSession::save()
{
    const juce::ScopedLock sl (lock);
    auto& slot = slots.current();
    if (slot.kind != Slot::Kind::user)
        return Outcome::failure ("A factory preset cannot be overwritten: use Save As");
    const auto live = liveSound();
    const auto outcome = presetLibrary.save (slot.presetName, live, true);
    // After a successful save, loaded becomes the saved values, so the display name loses its
    // modified mark.
    if (outcome.ok)
        slot.loaded = live;
    return outcome;
}

Outcome PresetSession::saveAs (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    const auto live = liveSound();
    const auto outcome = presetLibrary.save (name, live, false);
    // The slot is replaced only once the file is written, and its loaded values are what was
    // saved, so it shows unmodified.
    if (outcome.ok)
        slots.current() = { {}, name, Slot::Kind::user, live };
    return outcome;
}

Outcome PresetSession::rename (const juce::String& newName)
{
    const juce::ScopedLock sl (lock);
    const auto oldName = slots.current().presetName;
    if (slots.current().kind != Slot::Kind::user)
        return Outcome::failure ("Only your own presets can be renamed");
    const auto outcome = presetLibrary.rename (oldName, newName);
    // Both slots follow the rename when they hold the same user preset, so neither keeps a name
    // with no file behind it.
    if (outcome.ok)
        for (auto& slot : slots.slot)
            if (slot.kind == Slot::Kind::user && slot.presetName == oldName)
                slot.presetName = newName;
    return outcome;
}

Outcome PresetSession::remove()
{
    const juce::ScopedLock sl (lock);
    auto& slot = slots.current();
    if (slot.kind != Slot::Kind::user)
        return Outcome::failure ("Only your own presets can be deleted");
    const auto outcome = presetLibrary.remove (slot.presetName);
    // The slot is left with no name and kind none, so it reads as Untitled and never as modified.
    if (outcome.ok)
        slot = { {}, {}, Slot::Kind::none, {} };
    return outcome;
}

bool PresetSession::isModified() const
{
    const juce::ScopedLock sl (lock);
    const auto& slot = slots.current();
    if (slot.kind == Slot::Kind::none)
        return false;
    // as differs (loaded, liveSound()) without building the live map: the window asks every frame
    for (const auto& [id, parameter] : soundParameters)
    {
        const auto loaded = slot.loaded.find (id);
        if (loaded == slot.loaded.end() || valuesDiffer (loaded->second, currentValue (*parameter)))
            return true;
    }
    return false;
}

juce::String PresetSession::displayName() const
{
    const juce::ScopedLock sl (lock);
    const auto& slot = slots.current();
    const auto name = slot.presetName.isEmpty() ? juce::String ("Untitled") : slot.presetName;
    return isModified() ? name + "*" : name;
}

//==============================================================================
void PresetSession::switchTo (int slotIndex)
{
    const juce::ScopedLock sl (lock);
    // Only slots 0 and 1 exist, and choosing the slot already active does nothing.
    if ((slotIndex != 0 && slotIndex != 1) || slotIndex == slots.active)
        return;
    beginStep();
    const auto live = liveSound();
    auto& target = slots.slot[(size_t) slotIndex];
    if (target.values.empty()) // never set: it starts as a copy of the live settings
        target = { live, slots.current().presetName, slots.current().kind, slots.current().loaded };
    const auto values = target.values;
    // The live settings are parked in the slot being left, and the slot becoming active has its
    // stored values cleared: the live parameters stand for it from now on, as readState also
    // assumes.
    slots.current().values = live;
    slots.active = slotIndex;
    slots.current().values.clear();
    applyValues (tree, values);
    endStep();
}

void PresetSession::copyToOther()
{
    const juce::ScopedLock sl (lock);
    beginStep();
    slots.other() = slots.current();
    // The copy takes the live parameters as its values, because the active slot keeps no stored
    // values of its own.
    slots.other().values = liveSound();
    endStep();
}

//==============================================================================
void PresetSession::parameterGestureChanged (int, bool gestureIsStarting)
{
    // This runs under the parameter's own lock. Another thread may hold the session's lock while it sets
    // parameters, and so wait for that parameter's lock: waiting here could deadlock. A gesture that finds
    // the session busy is not recorded (an unmatched end is ignored; an open step closes at the next undo).
    const juce::ScopedTryLock busy (lock);
    if (! busy.isLocked())
        return;
    if (gestureIsStarting)
        beginStep();
    else
        endStep();
}

void PresetSession::beginStep()
{
    const juce::ScopedLock sl (lock);
    if (replaying)
        return;
    // Only the outermost begin takes a snapshot, so steps nested inside a load add up to one
    // history entry.
    if (openSteps++ == 0)
    {
        stepBefore = capture (tree, editableParameterIds());
        slotsBefore = slots;
    }
}

void PresetSession::endStep()
{
    const juce::ScopedLock sl (lock);
    if (replaying || openSteps == 0 || --openSteps > 0)
        return;
    auto after = capture (tree, editableParameterIds());
    // A step that changed neither a parameter nor the slots, such as a click without movement, is
    // dropped.
    if (changedValues (stepBefore, after).empty() && slots == slotsBefore)
        return;
    history.push ({ std::move (stepBefore), std::move (after), slotsBefore, slots });
}

void PresetSession::closeOpenStep()
{
    const juce::ScopedLock sl (lock);
    if (openSteps > 0)
    {
        // Setting the count to one makes this endStep close the step, however many begins are
        // still open.
        openSteps = 1;
        endStep();
    }
}

void PresetSession::restore (const Values& values, const Slots& toSlots)
{
    const juce::ScopedLock sl (lock);
    ScopedFlag quiet (replaying);
    applyValues (tree, values);
    slots = toSlots;
}

void PresetSession::undo()
{
    const juce::ScopedLock sl (lock);
    closeOpenStep();
    if (const auto* step = history.undo())
    {
        // a step that left the slots alone restores none, so a later save or rename is kept
        const bool slotsChanged = ! (step->slotsBefore == step->slotsAfter);
        // Undo applies the changes from after back to before, and redo the reverse; restore sets
        // replaying so that neither records a new step.
        restore (changedValues (step->after, step->before), slotsChanged ? step->slotsBefore : slots);
    }
}

void PresetSession::redo()
{
    const juce::ScopedLock sl (lock);
    closeOpenStep();
    if (const auto* step = history.redo())
    {
        const bool slotsChanged = ! (step->slotsBefore == step->slotsAfter);
        restore (changedValues (step->before, step->after), slotsChanged ? step->slotsAfter : slots);
    }
}

//==============================================================================
void PresetSession::writeState (juce::XmlElement& root) const
{
    const juce::ScopedLock sl (lock);
    auto* element = root.createNewChildElement (stateTag);
    element->setAttribute ("program", program.load());
    element->setAttribute ("active", slots.active);
    for (const auto& slot : slots.slot)
    {
        auto* child = element->createNewChildElement ("Slot");
        child->setAttribute ("name", slot.presetName);
        child->setAttribute ("kind", kindName (slot.kind));
        writeValues (*child, "Values", slot.values);
        writeValues (*child, "Loaded", slot.loaded);
    }
}

Values PresetSession::readValues (const juce::XmlElement* element) const
{
    Values values;
    if (element == nullptr)
        return values;
    for (const auto& id : soundParameterIds())
        if (element->hasAttribute (id))
            if (float value = (float) element->getDoubleAttribute (id); legalise (tree, id, value))
                values[id] = value;
    return values;
}

Slot PresetSession::readSlot (const juce::XmlElement* element) const
{
    if (element == nullptr)
        return {};
    Slot slot;
    // Names are cut to 256 characters, and a slot with no name is kind none whatever kind it
    // stored.
    slot.presetName = element->getStringAttribute ("name").substring (0, 256);
    slot.kind = slot.presetName.isEmpty() ? Slot::Kind::none : kindOf (element->getStringAttribute ("kind"));
    slot.values = readValues (element->getChildByName ("Values"));
    slot.loaded = readValues (element->getChildByName ("Loaded"));
    return slot;
}

void PresetSession::readState (const juce::XmlElement& root)
{
    const juce::ScopedLock sl (lock);
    const auto* element = root.getChildByName (stateTag);
    Slots restored;
    program = 0;
    if (element != nullptr)
    {
        // program is clamped to the factory list, and active is 1 only for an exact 1; any other
        // value gives slot 0.
        program = juce::jlimit (0, numPrograms() - 1, element->getIntAttribute ("program"));
        restored.active = element->getIntAttribute ("active") == 1 ? 1 : 0;
        const auto* first = element->getChildByName ("Slot");
        restored.slot[0] = readSlot (first);
        // The second slot is the next Slot element after the first, so a state with a single Slot
        // leaves the second slot empty.
        restored.slot[1] = readSlot (first != nullptr ? first->getNextElementWithTagName ("Slot") : nullptr);
        restored.current().values.clear(); // the live parameters are the active slot's settings
    }
    slots = restored;
}
} // namespace kv3::presets

#pragma once

#include "presets/FactoryPresets.h"
#include "presets/PresetLibrary.h"
#include "presets/SettingsHistory.h"

namespace kv3::presets
{
/** The working habits of one instance around its parameters: factory presets (also the host's
    programs), user presets, the A/B slots and the undo history.

    The history records what the window changes: every gesture on an editable parameter (a knob drag,
    a click, a reset, a typed value) and every step the window brackets with beginStep/endStep (a preset
    load, an A/B switch, the settings of a learn pass) is one step. The host's automation and program
    changes arrive without gestures and stay out of it; undoing a step restores only the parameters
    that step changed, so automation of other parameters in between is kept.

    Message thread, except the saved state, which hosts may save and restore from a thread of their
    own: the session's own lock guards it (never taken on the audio thread). */
class PresetSession : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    explicit PresetSession (juce::AudioProcessorValueTreeState& tree);
    ~PresetSession() override;

    // The host's programs: the factory presets.
    int numPrograms() const;
    juce::String programName (int index) const;
    int currentProgram() const noexcept { return program.load(); }
    /** Loads a factory preset as the host asks, outside the history. */
    void selectProgram (int index);

    // Presets in the window (each load is one step of the history).
    void loadFactory (int index);
    Outcome loadUser (const juce::String& name);
    /** Loads the next (+1) or previous (-1) preset of the factory list followed by the user list,
        passing over user files that cannot be loaded. */
    Outcome stepPreset (int direction);
    Outcome save();
    Outcome saveAs (const juce::String& name);
    Outcome rename (const juce::String& newName);
    Outcome remove();

    /** The current preset's name ("Untitled" when none), with "*" when the settings were changed since
        it was loaded or saved. */
    juce::String displayName() const;
    bool isModified() const;
    const Slot& currentSlot() const noexcept { return slots.current(); }
    PresetLibrary& library() noexcept { return presetLibrary; }

    // A/B.
    int activeSlot() const
    {
        const juce::ScopedLock sl (lock);
        return slots.active;
    }
    /** Makes a slot the live settings; the parameters glide there as if moved by hand. */
    void switchTo (int slot);
    /** Copies the live settings (and their preset) onto the other slot. */
    void copyToOther();

    // History.
    void beginStep();
    void endStep();
    /** Closes a step left open (a window closed during a drag). */
    void closeOpenStep();
    bool canUndo() const noexcept { return history.canUndo(); }
    bool canRedo() const noexcept { return history.canRedo(); }
    void undo();
    void redo();

    // Saved with the instance: one optional child element of the state's root.
    static constexpr const char* stateTag = "PresetSession";
    void writeState (juce::XmlElement& root) const;
    /** Restores from the root's element; a state without one (an earlier build's) starts afresh. */
    void readState (const juce::XmlElement& root);

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool gestureIsStarting) override;
    /** Tells the host the sound parameters' values once its program call has returned. */
    void handleAsyncUpdate() override;

    void loadValues (const Values& values, const juce::String& name, Slot::Kind kind);
    Values liveSound() const;
    void tellHostProgramChanged();
    void restore (const Values& values, const Slots& toSlots);
    Slot readSlot (const juce::XmlElement* element) const;
    Values readValues (const juce::XmlElement* element) const;

    juce::AudioProcessorValueTreeState& tree;
    PresetLibrary presetLibrary;
    SettingsHistory history;
    Slots slots;
    std::atomic<int> program { 0 };
    // A host may save or restore the state on a thread of its own while the window changes the session.
    mutable juce::CriticalSection lock;

    int openSteps = 0;
    bool replaying = false;
    Values stepBefore;
    Slots slotsBefore;
    juce::Array<juce::AudioProcessorParameter*> watched;
    std::vector<std::pair<juce::String, juce::RangedAudioParameter*>> soundParameters;
};
} // namespace kv3::presets

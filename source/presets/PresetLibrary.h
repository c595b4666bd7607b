#pragma once

#include "presets/PresetFile.h"

namespace kv3::presets
{
/** The outcome of a file operation: a one-line message when it failed. */
struct Outcome
{
    bool ok = true;
    juce::String message;

    static Outcome failure (const juce::String& text) { return { false, text }; }
};

/** The user's preset files: one file per preset in one folder, shared by every instance and host.
    A preset's name is its file name; no name can reach a file outside the folder. */
class PresetLibrary
{
public:
    /** Documents/FERX AUDIO/KV-3/Presets of the user. */
    static juce::File defaultFolder();

    explicit PresetLibrary (juce::File folderToUse = defaultFolder()) : folder (std::move (folderToUse)) {}

    const juce::File& getFolder() const noexcept { return folder; }
    void setFolder (const juce::File& newFolder) { folder = newFolder; }

    /** Why a name cannot be a preset's (empty when it can): empty, too long, a path separator or a
        character some file system refuses, a leading dot or space, a trailing dot or space, or a
        device name Windows reserves (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without extension). */
    static juce::String problemWithName (const juce::String& name);

    /** The presets in the folder, sorted as a person would; files whose names are not allowed are left out. */
    juce::StringArray names() const;

    bool exists (const juce::String& name) const;

    presetFile::Parsed load (const juce::String& name, juce::AudioProcessorValueTreeState& tree) const;
    Outcome save (const juce::String& name, const Values& values, bool replaceExisting) const;
    Outcome rename (const juce::String& from, const juce::String& to) const;
    Outcome remove (const juce::String& name) const;

private:
    /** The file of a name, or a default File when the name is not allowed or would leave the folder. */
    juce::File fileFor (const juce::String& name) const;

    juce::File folder;
};
} // namespace kv3::presets

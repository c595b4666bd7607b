/*
 * Keeps user presets as one file per name inside a single folder. Every operation goes through
 * fileFor, which refuses names that problemWithName rejects and any file whose parent is not the
 * folder itself. load checks the file size before reading and passes the bytes to the preset
 * parser. save writes through a temporary file. names lists only files whose stems pass the same
 * name rules.
 */
#include "presets/PresetLibrary.h"

namespace kv3::presets
{
namespace
{
    constexpr int maximumNameLength = 64;

    // The stem is the text before the first dot with trailing spaces cut, so "con .txt" and
    // "Nul.kv3preset" both count as reserved.
    bool isReservedDeviceName (const juce::String& name)
    {
        // Windows opens the device for these names, whatever extension follows
        const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
            return true;
        // COM and LPT match only with exactly one character after the prefix, taken from the
        // listed digits, so COM1 is reserved while COM0 and COM10 are not.
        return (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem.length() == 4
               && juce::String ("123456789\xc2\xb9\xc2\xb2\xc2\xb3").contains (stem.substring (3));
    }
} // namespace

juce::File PresetLibrary::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("FERX AUDIO").getChildFile ("KV-3").getChildFile ("Presets");
}

juce::String PresetLibrary::problemWithName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name";
    if (name.length() > maximumNameLength)
        return "A preset name has at most " + juce::String (maximumNameLength) + " characters";
    // Codes below 32 and 127 are control characters; the listed punctuation covers path separators
    // and characters Windows refuses in file names.
    for (auto c : name)
        if (c < 32 || c == 127 || juce::String ("/\\:*?\"<>|").containsChar (c))
            return "A preset name cannot contain / \\ : * ? \" < > | or control characters";
    if (name.startsWithChar ('.') || name.startsWithChar (' ') || name.endsWithChar ('.') || name.endsWithChar (' '))
        return "A preset name cannot start with a dot or a space, nor end with one";
    if (isReservedDeviceName (name))
        return "\"" + name + "\" is a name the system reserves";
    return {};
}

juce::File PresetLibrary::fileFor (const juce::String& name) const
{
    if (problemWithName (name).isNotEmpty())
        return {};
    const auto file = folder.getChildFile (name + presetFile::extension);
    // The parent check is a second guard: a file that resolved anywhere other than directly inside
    // the folder comes back as a default File.
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray PresetLibrary::names() const
{
    juce::StringArray list;
    // Only the folder's top level is searched, not its subfolders.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetFile::extension))
        if (const auto name = file.getFileNameWithoutExtension(); problemWithName (name).isEmpty())
            list.add (name);
    list.sortNatural();
    return list;
}

bool PresetLibrary::exists (const juce::String& name) const
{
    const auto file = fileFor (name);
    return file != juce::File() && file.existsAsFile();
}

presetFile::Parsed PresetLibrary::load (const juce::String& name, juce::AudioProcessorValueTreeState& tree) const
{
    const auto file = fileFor (name);
    presetFile::Parsed parsed;
    juce::MemoryBlock bytes;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (file == juce::File() || ! file.existsAsFile())
        parsed.message = "was not found";
    else if (file.getSize() > presetFile::maximumBytes)
        parsed.message = "is too large to be a preset";
    else if (! file.loadFileAsData (bytes))
        parsed.message = "cannot be read";
    else
        parsed = presetFile::parseBytes (bytes, tree);
    // Every failure, whether from here or from the parser, gets the same frame, e.g. Preset "Warm"
    // was not found: nothing was changed.
    if (! parsed.ok)
        parsed.message = "Preset \"" + name + "\" " + parsed.message + ": nothing was changed";
    return parsed;
}

Outcome PresetLibrary::save (const juce::String& name, const Values& values, bool replaceExisting) const
{
    if (const auto problem = problemWithName (name); problem.isNotEmpty())
        return Outcome::failure (problem);
    const auto file = fileFor (name);
    if (file == juce::File())
        return Outcome::failure ("\"" + name + "\" cannot be a preset name");
    // exists() also sees a directory of that name, so one called Warm.kv3preset blocks a save made
    // without replaceExisting.
    if (! replaceExisting && file.exists())
        return Outcome::failure ("A preset named \"" + name + "\" already exists");
    if (! folder.createDirectory())
        return Outcome::failure ("The preset folder cannot be created");

    // written beside the target and moved over it, so a failed write never leaves half a preset
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithText (presetFile::write (name, values), false, false, "\n")
        || ! temporary.overwriteTargetFileWithTemporary())
        return Outcome::failure ("Preset \"" + name + "\" could not be written");
    return {};
}

Outcome PresetLibrary::rename (const juce::String& from, const juce::String& to) const
{
    if (const auto problem = problemWithName (to); problem.isNotEmpty())
        return Outcome::failure (problem);
    const auto source = fileFor (from), target = fileFor (to);
    if (source == juce::File() || ! source.existsAsFile())
        return Outcome::failure ("Preset \"" + from + "\" was not found");
    // a change of case alone is the same file on some file systems
    if (target.exists() && ! to.equalsIgnoreCase (from))
        return Outcome::failure ("A preset named \"" + to + "\" already exists");
    if (! source.moveFileTo (target))
        return Outcome::failure ("Preset \"" + from + "\" could not be renamed");
    return {};
}

Outcome PresetLibrary::remove (const juce::String& name) const
{
    const auto file = fileFor (name);
    if (file == juce::File() || ! file.existsAsFile())
        return Outcome::failure ("Preset \"" + name + "\" was not found");
    if (! file.deleteFile())
        return Outcome::failure ("Preset \"" + name + "\" could not be deleted");
    return {};
}
} // namespace kv3::presets

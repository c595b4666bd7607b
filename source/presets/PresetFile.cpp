/*
 * Writes and reads the XML text of a user preset. write lists, in soundParameterIds order, each
 * sound parameter present in the values. parseBytes screens raw bytes for size, embedded nul bytes
 * and UTF-8 validity before handing the text to parse. parse refuses a document type, a wrong root
 * tag, or a bad or newer format number, then overwrites the tree's defaults with each known
 * parameter's legalised value. Every refusal returns a Parsed with ok false and only a message
 * set.
 */
#include "presets/PresetFile.h"

#include <algorithm>

namespace kv3::presets::presetFile
{
namespace
{
    Parsed refused (const juce::String& message)
    {
        Parsed p;
        p.message = message;
        return p;
    }

    // Only digits, signs, dots and exponent letters are allowed, and at least one digit is
    // required, so text such as "inf" or "12dB" is refused rather than handed to getFloatValue.
    bool isPlainNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789+-.eE")
               && trimmed.containsAnyOf ("0123456789");
    }
} // namespace

juce::String write (const juce::String& name, const Values& values)
{
    juce::XmlElement root ("KV3Preset");
    root.setAttribute ("format", currentFormat);
    root.setAttribute ("name", name);
    for (const auto& id : soundParameterIds())
        if (const auto v = values.find (id); v != values.end())
        {
            auto* entry = root.createNewChildElement ("Parameter");
            entry->setAttribute ("id", id);
            entry->setAttribute ("value", (double) v->second);
        }
    return root.toString();
}

Parsed parse (const juce::String& text, juce::AudioProcessorValueTreeState& tree)
{
    // A preset never needs a document type: refusing it keeps entity expansion (and its blow-ups) out.
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return refused ("is not a readable preset file");
    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return refused ("is not a readable preset file");
    if (! xml->hasTagName ("KV3Preset"))
        return refused ("is not a KV-3 preset");
    const auto format = xml->getStringAttribute ("format").trim();
    // The characters and length are checked before getIntValue, which keeps the number in int
    // range: six digits at most, so 999999 is the largest format.
    if (! format.containsOnly ("0123456789") || format.isEmpty() || format.length() > 6)
        return refused ("has no valid format number");
    if (format.getIntValue() > currentFormat)
        return refused ("was saved by a newer version of KV-3");

    Parsed parsed;
    parsed.values = defaults (tree);
    const auto& sound = soundParameterIds();
    for (auto* entry : xml->getChildWithTagNameIterator ("Parameter"))
    {
        const auto id = entry->getStringAttribute ("id");
        // Ids outside the sound set, such as role or group, are skipped without refusing the file.
        if (std::find (sound.begin(), sound.end(), id) == sound.end())
            continue;
        const auto valueText = entry->getStringAttribute ("value");
        float value = valueText.getFloatValue();
        if (! isPlainNumber (valueText) || ! legalise (tree, id, value))
            return refused ("has a broken value for " + id);
        parsed.values[id] = value;
    }
    parsed.ok = true;
    return parsed;
}

Parsed parseBytes (const juce::MemoryBlock& bytes, juce::AudioProcessorValueTreeState& tree)
{
    if ((juce::int64) bytes.getSize() > maximumBytes)
        return refused ("is too large to be a preset");
    const auto* data = static_cast<const char*> (bytes.getData());
    // This cast to int holds because the size has already been checked against maximumBytes.
    const auto size = (int) bytes.getSize();
    if (size == 0 || std::find (data, data + size, '\0') != data + size
        || ! juce::CharPointer_UTF8::isValidString (data, size))
        return refused ("is not a readable preset file");
    return parse (juce::String::fromUTF8 (data, size), tree);
}
} // namespace kv3::presets::presetFile

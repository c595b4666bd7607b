/*
 * Turns the learned values and window scale into attributes of the saved state's root element and
 * reads them back, falling back to defaults for anything absent or not a finite number. Before a
 * loaded state is used, the container is checked for its tag and valid UTF-8, duplicate attributes
 * and non-finite parameter values are dropped, and after loading each parameter's actual value is
 * written back. Together these make a state saved after loading reload to itself.
 */
#include "frame/SavedState.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kv3::savedState
{
namespace
{
    // The value must stay finite after narrowing as well: 1e300 is a finite double but becomes
    // infinity as a float, so it yields the fallback.
    float finiteOr (double value, float fallback) noexcept
    {
        return std::isfinite (value) && std::isfinite ((float) value) ? (float) value : fallback;
    }

    float numberAttribute (const juce::XmlElement& root, const char* name, float fallback)
    {
        return root.hasAttribute (name) ? finiteOr (root.getDoubleAttribute (name), fallback) : fallback;
    }
} // namespace

juce::String formatBands (const LearnedValues& learned)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a '.' whatever the user's locale, so the text
    // parses back the same everywhere.
    text.imbue (std::locale::classic());
    // Six significant digits: a band of 0.1234567 is written as 0.123457; values are separated by
    // single spaces with none leading or trailing.
    text << std::setprecision (6);
    for (size_t j = 0; j < learned.agBands.size(); ++j)
        text << (j > 0 ? " " : "") << learned.agBands[j].get();
    return text.str();
}

void writeLearnedValues (juce::XmlElement& root, const LearnedValues& learned)
{
    root.setAttribute ("detectHz", (double) learned.detectHz.get());
    root.setAttribute ("phasePolarity", (double) learned.phasePolarity.get());
    root.setAttribute ("agLearned", learned.agLearned.get() ? 1 : 0);
    root.setAttribute ("agRmsDb", (double) learned.agRmsDb.get());
    root.setAttribute ("agKick", (double) learned.agKick.get());
    root.setAttribute ("agBands", formatBands (learned));
}

void writeWindowScale (juce::XmlElement& root, float scale)
{
    // A scale of 0 or below means none, and no attribute is written, so a state without one stays
    // without one.
    if (scale > 0.0f)
        root.setAttribute ("windowScale", (double) scale);
}

float readWindowScale (const juce::XmlElement& root)
{
    const float scale = numberAttribute (root, "windowScale", 0.0f);
    // An absent or unreadable attribute gives 0, which is below the minimum and so stays 0; 0.5 is
    // also refused, while 1.25 is kept.
    return scale >= minWindowScale && scale <= maxWindowScale ? scale : 0.0f;
}

void readLearnedValues (const juce::XmlElement& root, LearnedValues& learned)
{
    learned.detectHz = numberAttribute (root, "detectHz", LearnedValues::defaultDetectHz);
    // Collapsed to a sign: -0.3 reads as -1, while 0, any positive value or an absent attribute
    // read as 1.
    learned.phasePolarity = numberAttribute (root, "phasePolarity", 1.0f) < 0.0f ? -1.0f : 1.0f;
    // Absent reads as not learned; any nonzero integer as learned.
    learned.agLearned = root.hasAttribute ("agLearned") && root.getIntAttribute ("agLearned") != 0;
    learned.agRmsDb = numberAttribute (root, "agRmsDb", LearnedValues::defaultRmsDb);
    learned.agKick = numberAttribute (root, "agKick", 0.0f);

    juce::StringArray tokens;
    tokens.addTokens (root.getStringAttribute ("agBands"), " ", "");
    // Bands past the last token read as 0, and tokens past the last band are ignored.
    for (size_t j = 0; j < learned.agBands.size(); ++j)
    {
        const bool present = (int) j < tokens.size();
        learned.agBands[j] = present ? finiteOr (tokens[(int) j].getDoubleValue(), 0.0f) : 0.0f;
    }
}

namespace
{
    void keepFirstOfEachAttribute (juce::XmlElement& element)
    {
        // Names are collected in order of first appearance, each with the value it first had.
        juce::StringArray names, values;
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! names.contains (element.getAttributeName (i)))
            {
                names.add (element.getAttributeName (i));
                values.add (element.getAttributeValue (i));
            }
        // With no duplicates the element is left untouched, keeping its attribute order; otherwise
        // it is rebuilt in first-appearance order.
        if (names.size() == element.getNumAttributes())
            return;
        element.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            element.setAttribute (names[i], values[i]);
    }
} // namespace

namespace
{
    /** Number of continuation bytes a lead byte announces, or -1 for a byte that cannot lead
        (a continuation byte, the overlong leads C0 and C1, and leads past U+10FFFF). */
    int continuationBytesAfter (juce::uint8 lead) noexcept
    {
        if (lead < 0x80) return 0;
        if (lead >= 0xc2 && lead <= 0xdf) return 1;
        if ((lead & 0xf0) == 0xe0) return 2;
        if (lead >= 0xf0 && lead <= 0xf4) return 3;
        return -1;
    }

    /** The range the first continuation byte must fall in after a lead, which rules out overlong
        forms, UTF-16 surrogates and code points past U+10FFFF. The framework decodes those without
        complaint but not to what it writes back, so a state holding one would not reload to itself. */
    bool secondByteFits (juce::uint8 lead, juce::uint8 second) noexcept
    {
        switch (lead)
        {
            case 0xe0: return second >= 0xa0 && second <= 0xbf;
            case 0xed: return second >= 0x80 && second <= 0x9f;
            case 0xf0: return second >= 0x90 && second <= 0xbf;
            case 0xf4: return second >= 0x80 && second <= 0x8f;
            default:   return (second & 0xc0) == 0x80;
        }
    }

    bool isValidUtf8 (const juce::uint8* text, size_t length) noexcept
    {
        // Scanning stops at the first zero byte, so bytes after it are not checked and an empty
        // text passes.
        for (size_t i = 0; i < length && text[i] != 0;)
        {
            const int extra = continuationBytesAfter (text[i]);
            // A sequence must end inside the buffer: a three-byte lead at the second-to-last byte
            // gives i + 2 == length and is refused.
            if (extra < 0 || i + (size_t) extra >= length)
                return false;
            if (extra > 0 && ! secondByteFits (text[i], text[i + 1]))
                return false;
            for (int k = 2; k <= extra; ++k)
                if ((text[i + (size_t) k] & 0xc0) != 0x80)
                    return false;
            i += (size_t) extra + 1;
        }
        return true;
    }
} // namespace

bool isReadableContainer (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    // Eight bytes of header, a fixed tag and a declared length, both little-endian, must be
    // followed by at least one byte of text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return false;
    const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // Only bytes both declared and present are checked: with 100 bytes and a declared 200, the
    // first 92 after the header are scanned; a declared length of 0 or less, including one too
    // large for an int, is refused.
    const int length = juce::jmin (sizeInBytes - 8, declared);
    return length > 0 && isValidUtf8 (static_cast<const juce::uint8*> (data) + 8, (size_t) length);
}

void removeDuplicateAttributes (juce::XmlElement& root)
{
    keepFirstOfEachAttribute (root);
    // Only the root and its direct children are cleaned; deeper elements are left as they are.
    for (auto* child : root.getChildIterator())
        keepFirstOfEachAttribute (*child);
}

void removeNonFiniteParameterValues (juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is taken before removal, because removeChildElement with true deletes
        // the child it unlinks.
        auto* next = child->getNextElement();
        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
            root.removeChildElement (child, true);
        child = next;
    }
}
void settleParameterValues (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Parameters that are not ranged, or that the tree does not hold under that ID, are
        // skipped.
        if (ranged == nullptr || parameters.getParameter (ranged->paramID) != ranged)
            continue;
        auto stored = parameters.getParameterAsValue (ranged->paramID);
        const float actual = ranged->convertFrom0to1 (ranged->getValue());
        // The actual value is the parameter's current normalized value mapped back into its range;
        // a stored value that differs from it, or a missing one, is replaced by it.
        if (stored.getValue().isVoid() || (float) stored.getValue() != actual)
            stored.setValue (actual);
    }
}
} // namespace kv3::savedState

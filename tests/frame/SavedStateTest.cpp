/*
 * Checks the processor's saved state through getStateInformation and setStateInformation. It
 * covers the binary container (four magic bytes, a little-endian length, single-line XML, a
 * trailing zero), the order and defaults of the learned attributes on the Parameters root, exact
 * round trips, and the refusal of unreadable blocks and of text that is not UTF-8. It also checks
 * that each attribute falls back to its own default. Two helpers move state between a processor
 * and an XmlElement through the framework's binary XML wrapper; two more load raw text into a
 * fresh instance and save again, so tests can compare bytes after one and after two loads.
 */
#include "frame/KV3AudioProcessor.h"
#include "frame/SavedState.h"

#include <gtest/gtest.h>

namespace
{
// Saves the processor and unwraps the container back into XML; the result is null if the block is
// not a readable container.
std::unique_ptr<juce::XmlElement> savedXml (KV3AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Wraps the XML in the framework's container and loads it, so tests can edit single attributes of
// a real saved state.
void load (KV3AudioProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Layout checked below: bytes 0 to 3 hold the magic, bytes 4 to 7 a little-endian length, and the
// text starts at offset 8. The length is the size minus 9, the 8 header bytes plus the trailing
// zero; a 300-byte block would carry 291.
TEST (SavedState, ContainerHasMagicLengthSingleLineXmlAndTrailingZero)
{
    KV3AudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // At least the 8-byte header, one text byte and the terminator, so every index read below is
    // inside the block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // Reads the text up to the trailing zero that the last check requires.
    const juce::String text (juce::CharPointer_UTF8 ((const char*) bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
}

TEST (SavedState, FreshInstanceSavesTheLearnedDefaultsInOrder)
{
    KV3AudioProcessor processor;
    auto xml = savedXml (processor);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    const int n = xml->getNumAttributes();
    // The learned values come last, after whatever the parameter tree writes, so they are found by
    // counting back six from the end.
    ASSERT_GE (n, 6);
    const char* names[] = { "detectHz", "phasePolarity", "agLearned", "agRmsDb", "agKick", "agBands" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (xml->getAttributeName (n - 6 + i), names[i]);
    EXPECT_EQ (xml->getStringAttribute ("detectHz"), "150.0");
    EXPECT_EQ (xml->getStringAttribute ("phasePolarity"), "1.0");
    EXPECT_EQ (xml->getStringAttribute ("agLearned"), "0");
    EXPECT_EQ (xml->getStringAttribute ("agRmsDb"), "-100.0");
    EXPECT_EQ (xml->getStringAttribute ("agKick"), "0.0");
    // A fresh instance has all 24 bands at zero, written as one space-separated list.
    EXPECT_EQ (xml->getStringAttribute ("agBands"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

TEST (SavedState, RoundTripRestoresParametersAndLearnedValues)
{
    KV3AudioProcessor source;
    // Normalised 0 to 1 values; the raw value read back for role below is also 0.
    source.getParameterTree().getParameter ("gravity")->setValueNotifyingHost (0.8f);
    source.getParameterTree().getParameter ("role")->setValueNotifyingHost (0.0f);
    auto& learned = source.getLearnedValues();
    learned.detectHz = 123.25f;
    learned.phasePolarity = -1.0f;
    learned.agLearned = true;
    learned.agRmsDb = -17.5f;
    learned.agKick = 0.61f;
    // Values such as 0.123456789 times j need many significant digits, so the bands are compared
    // with a relative tolerance of 1e-5 rather than exactly.
    for (size_t j = 0; j < learned.agBands.size(); ++j)
        learned.agBands[j] = 1.5e-5f * (float) (j + 1) + 0.123456789f * (float) j;

    juce::MemoryBlock block;
    source.getStateInformation (block);
    KV3AudioProcessor target;
    target.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (target.getParameterTree().getParameter ("gravity")->getValue(), 0.8f);
    EXPECT_EQ (target.getParameterTree().getRawParameterValue ("role")->load(), 0.0f);
    const auto& restored = target.getLearnedValues();
    EXPECT_EQ (restored.detectHz.get(), 123.25f);
    EXPECT_EQ (restored.phasePolarity.get(), -1.0f);
    EXPECT_TRUE (restored.agLearned.get());
    EXPECT_EQ (restored.agRmsDb.get(), -17.5f);
    EXPECT_EQ (restored.agKick.get(), 0.61f);
    for (size_t j = 0; j < learned.agBands.size(); ++j)
        EXPECT_NEAR (restored.agBands[j].get(), learned.agBands[j].get(), std::abs (learned.agBands[j].get()) * 1e-5) << j;

    juce::MemoryBlock again;
    target.getStateInformation (again);
    // After loading, a second save must match the first byte for byte, so whatever rounding the
    // text form applies has settled after one save.
    EXPECT_EQ (again, block) << "the state read back right after loading is byte-identical";
}

TEST (SavedState, UnreadableBlocksChangeNothing)
{
    KV3AudioProcessor processor;
    // These values differ from the defaults, so any load that went through would show up in the
    // checks below.
    processor.getLearnedValues().detectHz = 99.0f;
    processor.getParameterTree().getParameter ("gravity")->setValueNotifyingHost (0.75f);

    juce::MemoryBlock valid;
    processor.getStateInformation (valid);
    auto otherTag = juce::XmlElement ("Something");
    otherTag.setAttribute ("detectHz", 200.0);
    juce::MemoryBlock wrongRoot;
    juce::AudioProcessor::copyXmlToBinary (otherTag, wrongRoot);

    // A copy of a valid state with its length field set to zero; the magic and text are untouched.
    juce::MemoryBlock zeroLength (valid);
    juce::ByteOrder::littleEndianInt (valid.getData());
    static_cast<unsigned char*> (zeroLength.getData())[4] = 0;
    static_cast<unsigned char*> (zeroLength.getData())[5] = 0;
    static_cast<unsigned char*> (zeroLength.getData())[6] = 0;
    static_cast<unsigned char*> (zeroLength.getData())[7] = 0;
    // Text with no container header at all.
    const char garbage[] = "not a state at all";

    // Blocks tried: null and empty, plain text, a container whose root is not Parameters, the
    // zeroed length, and the 8-byte header with no text.
    const std::pair<const void*, int> blocks[] = {
        { nullptr, 0 }, { garbage, (int) sizeof (garbage) }, { wrongRoot.getData(), (int) wrongRoot.getSize() },
        { zeroLength.getData(), (int) zeroLength.getSize() }, { valid.getData(), 8 },
    };
    // Set after the valid state was saved with 0.75, so the header-only block would move gravity
    // back to 0.75 if it were loaded.
    processor.getParameterTree().getParameter ("gravity")->setValueNotifyingHost (0.25f);
    for (const auto& [data, size] : blocks)
    {
        processor.setStateInformation (data, size);
        EXPECT_EQ (processor.getLearnedValues().detectHz.get(), 99.0f) << size;
        EXPECT_FLOAT_EQ (processor.getParameterTree().getParameter ("gravity")->getValue(), 0.25f) << size;
    }
}

TEST (SavedState, MissingOrBadAttributesTakeTheirDefaultsEachOnItsOwn)
{
    KV3AudioProcessor processor;
    auto xml = savedXml (processor);
    // Each attribute is broken in its own way, so the checks show that a bad one falls back alone
    // while the others still load.
    xml->removeAttribute ("detectHz");
    xml->setAttribute ("phasePolarity", "0");
    xml->setAttribute ("agRmsDb", "nan");
    xml->setAttribute ("agKick", "inf");
    xml->setAttribute ("agLearned", "1");
    juce::String bands;
    // Thirty numbers "1 2 3 -inf 5 ... 30": index 3 is not finite, and numbers 25 to 30 go past
    // the 24 bands.
    for (int j = 0; j < 30; ++j)
        bands << (j == 3 ? "-inf" : juce::String (j + 1)) << (j < 29 ? " " : "");
    xml->setAttribute ("agBands", bands);

    processor.getLearnedValues().detectHz = 77.0f;
    processor.getLearnedValues().phasePolarity = -1.0f;
    load (processor, *xml);
    const auto& learned = processor.getLearnedValues();
    EXPECT_EQ (learned.detectHz.get(), 150.0f);
    // A phasePolarity of "0" loads as 1, while "-0.01" below loads as -1: only the sign counts.
    EXPECT_EQ (learned.phasePolarity.get(), 1.0f);
    EXPECT_EQ (learned.agRmsDb.get(), -100.0f) << "a number that is not finite loads as the default";
    EXPECT_EQ (learned.agKick.get(), 0.0f);
    EXPECT_TRUE (learned.agLearned.get());
    EXPECT_EQ (learned.agBands[0].get(), 1.0f);
    EXPECT_EQ (learned.agBands[3].get(), 0.0f);
    EXPECT_EQ (learned.agBands[23].get(), 24.0f) << "numbers past the 24th are ignored";

    // Only two bands are given. Band 2 held 3 from the previous load and must read 0 afterwards,
    // so missing bands reset rather than keep old values.
    xml->setAttribute ("agBands", "0.5 0.25");
    xml->setAttribute ("phasePolarity", "-0.01");
    load (processor, *xml);
    EXPECT_EQ (learned.agBands[1].get(), 0.25f);
    EXPECT_EQ (learned.agBands[2].get(), 0.0f);
    EXPECT_EQ (learned.phasePolarity.get(), -1.0f);
}

TEST (SavedState, ParameterValueThatIsNotFiniteLoadsAsItsDefault)
{
    KV3AudioProcessor processor;
    auto xml = savedXml (processor);
    // Parameters are saved as child elements carrying id and value attributes.
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "gravity")
            child->setAttribute ("value", "nan");
    processor.getParameterTree().getParameter ("gravity")->setValueNotifyingHost (0.9f);
    load (processor, *xml);
    // 0.9 was set just before loading, so reading 0 shows that the nan value loaded as gravity's
    // default.
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("gravity")->load(), 0.0f);
}
/** The state a fresh instance leaves after loading `text` (an XML document), saved. */
juce::MemoryBlock savedAfterLoading (const juce::String& text, bool honestLength = true)
{
    juce::MemoryBlock input;
    const juce::uint32 magic = 0x21324356;
    // With honestLength the length field counts the text bytes plus the terminator; without it,
    // the text bytes only. The terminator is appended in both cases.
    const auto length = (juce::uint32) text.getNumBytesAsUTF8() + (honestLength ? 1u : 0u);
    input.append (&magic, 4);
    input.append (&length, 4);
    input.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    KV3AudioProcessor processor;
    processor.setStateInformation (input.getData(), (int) input.getSize());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

// Loads a saved state into a fresh instance and saves again; comparing the result with its input
// tests that loading is stable.
juce::MemoryBlock reloaded (const juce::MemoryBlock& state)
{
    KV3AudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return saved;
}

// Each of these once left a state that saved differently after one more load (found by the state fuzzer).
TEST (SavedState, WhatALoadLeavesReloadsToTheSameBytes)
{
    // Inputs: an out-of-range value, a duplicated attribute, PARAM elements without a value
    // attribute, and non-ASCII tag and value text.
    const char* const oddStates[] = {
        R"(<Parameters><PARAM id="slope" value="-0.5"/></Parameters>)",                  // out of range
        R"(<Parameters><PARAM id="slope" value="0.7x" value="-0.5"/></Parameters>)",     // two values
        R"(<Parameters><PARAM id="gain"/><PARAM id="pivot" valu="80"/></Parameters>)",   // no value
        "<Parameters><P\xc3\xa9 id=\"gain\"/><PARAM id=\"pivot\" value=\"\xe2\x82\xac\"/></Parameters>", // non-ASCII
    };
    for (auto* text : oddStates)
    {
        const auto saved = savedAfterLoading (juce::String::fromUTF8 (text));
        EXPECT_EQ (reloaded (saved), saved) << text;
    }
}

// The test expects slope to be saved as 0.1, the value it actually took, and not as the -0.5 that
// was loaded.
TEST (SavedState, OutOfRangeValuesAreSavedAsTheValueTheParameterTook)
{
    const auto saved = savedAfterLoading (R"(<Parameters><PARAM id="slope" value="-0.5"/></Parameters>)");
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "slope")->getDoubleAttribute ("value"), 0.1, 1e-6);
}

TEST (SavedState, TextThatIsNotUtf8IsRefusedBeforeParsing)
{
    KV3AudioProcessor processor;
    processor.getLearnedValues().detectHz = 99.0f;
    // truncated sequences, an overlong form, a surrogate, a code point past U+10FFFF, a stray continuation byte
    const char* const broken[] = { "<Parameters detectHz=\"200\" agBands=\"1 \xe0\"/>", "<Parameters detectHz=\"200\"/>\xf0\x9f",
                                   "<Parameters detectHz=\"200\"><P\xc1\xae/></Parameters>",
                                   "<Parameters detectHz=\"200\" a=\"\xed\xa0\x80\"/>",
                                   "<Parameters detectHz=\"200\" a=\"\xf4\x90\x80\x80\"/>",
                                   "<Parameters detectHz=\"200\" a=\"\x80\"/>" };
    for (auto* text : broken)
    {
        juce::MemoryBlock input;
        // The length counts only the text bytes, and no terminator is appended. Each text sets
        // detectHz to 200, so the check below shows it was refused.
        const juce::uint32 magic = 0x21324356, length = (juce::uint32) strlen (text);
        input.append (&magic, 4);
        input.append (&length, 4);
        input.append (text, length);
        processor.setStateInformation (input.getData(), (int) input.getSize());
        EXPECT_EQ (processor.getLearnedValues().detectHz.get(), 99.0f);
    }
}
} // namespace

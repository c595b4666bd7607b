/*
 * Checks the HMAC-SHA256 code against standard test vectors, against the service's own
 * implementation on UTF-8 text, and for an empty key and message.
 */
#include "net/HmacSha256.h"

#include "Reply.h"

#include <gtest/gtest.h>

namespace
{
struct Rfc4231Case
{
    const char* name;
    // std::string holds any byte, including zero, so keys and data are not cut short.
    std::string key;
    std::string data;
    const char* expected; // full code; case 5 compares the first 128 bits only, as the RFC does
};

std::string bytes (size_t count, char value) { return std::string (count, value); }

// Turns hex text into raw bytes through the framework's MemoryBlock parser; "0102" gives the two
// bytes 1 and 2.
std::string fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

class Rfc4231 : public testing::TestWithParam<Rfc4231Case>
{
};

TEST_P (Rfc4231, MatchesTheTestVector)
{
    const auto& c = GetParam();
    // Takes raw pointers and lengths, so no terminator is needed and zero bytes count as data.
    const auto code = kv3::hmacSha256 (c.key.data(), c.key.size(), c.data.data(), c.data.size());
    // Lower-case hex with no separator (the 0), to match the vectors as written.
    const auto hex = juce::String::toHexString (code.getData(), (int) code.getSize(), 0).toLowerCase();
    const auto expected = juce::String (c.expected);
    // Compares only as many digits as the expected string has, so the 32-digit truncated case
    // checks the first 128 bits and the others check all 64 digits.
    EXPECT_EQ (hex.substring (0, expected.length()), expected);
}

// The 131-byte keys are longer than the 64-byte SHA-256 block, so they take the path where the key
// is hashed first.
INSTANTIATE_TEST_SUITE_P (
    Hmac, Rfc4231,
    testing::Values (
        Rfc4231Case { "case1", bytes (20, '\x0b'), "Hi There",
                      "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        Rfc4231Case { "case2", "Jefe", "what do ya want for nothing?",
                      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        Rfc4231Case { "case3", bytes (20, '\xaa'), bytes (50, '\xdd'),
                      "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        Rfc4231Case { "case4", fromHex ("0102030405060708090a0b0c0d0e0f10111213141516171819"), bytes (50, '\xcd'),
                      "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
        Rfc4231Case { "case5_truncated", bytes (20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b" },
        Rfc4231Case { "case6_key_longer_than_block", bytes (131, '\xaa'),
                      "Test Using Larger Than Block-Size Key - Hash Key First",
                      "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
        Rfc4231Case { "case7_key_and_data_longer_than_block", bytes (131, '\xaa'),
                      "This is a test using a larger than block-size key and a larger than block-size data. "
                      "The key needs to be hashed before being used by the HMAC algorithm.",
                      "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2" }),
    [] (const testing::TestParamInfo<Rfc4231Case>& p) { return std::string (p.param.name); });

TEST (HmacText, AgreesWithTheServiceOnUtf8TextAndAKeyOfSixtyFourCharacters)
{
    const juce::String key ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    // The literal is split after the escape so the next "a" is not read as more hex digits; the
    // two- and three-byte sequences make the text non-ASCII.
    const auto text = juce::String::fromUTF8 ("ok|Merci, \xc3\xa7" "a marche \xe2\x9c\x93|report-7");
    // Both sides must hash the same UTF-8 bytes for the client's check to agree with the service's
    // signature.
    EXPECT_EQ (kv3::hmacSha256Hex (key, text).toStdString(),
               kv3service::hmacSha256Hex (key.toStdString(), text.toStdString()));
}

TEST (HmacText, EmptyKeyAndEmptyMessage)
{
    EXPECT_EQ (kv3::hmacSha256Hex ({}, {}), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}
} // namespace

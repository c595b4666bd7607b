/*
 * Computes HMAC-SHA-256: the key is fitted to one 64-byte block, XORed with 0x36 and hashed with
 * the message, and that inner hash is then hashed behind the key XORed with 0x5c. The hex form
 * signs UTF-8 strings, as the reply check uses it.
 */
#include "net/HmacSha256.h"

#include <juce_cryptography/juce_cryptography.h>

namespace kv3
{
namespace
{
constexpr size_t blockBytes = 64; // SHA-256 works on 64-byte blocks

juce::MemoryBlock sha256 (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data.getData(), data.getSize()).getRawData();
}

/** The key brought to exactly one block: hashed when longer, zero-padded when shorter. */
juce::MemoryBlock blockSizedKey (const void* key, size_t keyBytes)
{
    juce::MemoryBlock k (key, keyBytes);
    if (k.getSize() > blockBytes)
        k = sha256 (k);
    // setSize with true zero-fills the added bytes, so a key hashed down to 32 bytes is padded to
    // 64 as well. A 64-byte key is used as it is.
    k.setSize (blockBytes, true);
    return k;
}

juce::MemoryBlock paddedKey (const juce::MemoryBlock& key, juce::uint8 pad)
{
    juce::MemoryBlock padded (key);
    auto* bytes = static_cast<juce::uint8*> (padded.getData());
    for (size_t i = 0; i < padded.getSize(); ++i)
        bytes[i] ^= pad;
    return padded;
}
} // namespace

juce::MemoryBlock hmacSha256 (const void* key, size_t keyBytes, const void* message, size_t messageBytes)
{
    const auto k = blockSizedKey (key, keyBytes);

    auto inner = paddedKey (k, 0x36);
    inner.append (message, messageBytes);

    auto outer = paddedKey (k, 0x5c);
    const auto innerHash = sha256 (inner);
    outer.append (innerHash.getData(), innerHash.getSize());
    return sha256 (outer);
}

juce::String hmacSha256Hex (const juce::String& key, const juce::String& message)
{
    const auto code = hmacSha256 (key.toRawUTF8(), key.getNumBytesAsUTF8(),
                                  message.toRawUTF8(), message.getNumBytesAsUTF8());
    // A group size of 0 puts no separators between bytes, so the 32-byte code becomes 64 lowercase
    // hex characters.
    return juce::String::toHexString (code.getData(), (int) code.getSize(), 0).toLowerCase();
}
} // namespace kv3

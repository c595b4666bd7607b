#pragma once

#include <juce_core/juce_core.h>

namespace kv3
{
/** HMAC-SHA-256 (RFC 2104) on the framework's SHA-256: the 32 raw bytes of the code. */
juce::MemoryBlock hmacSha256 (const void* key, size_t keyBytes, const void* message, size_t messageBytes);

/** The code over the UTF-8 bytes of message, keyed with the UTF-8 bytes of key, as 64 lower-case hex digits. */
juce::String hmacSha256Hex (const juce::String& key, const juce::String& message);
} // namespace kv3

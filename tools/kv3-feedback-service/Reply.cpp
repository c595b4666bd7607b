/*
 * Builds the signed JSON replies the service sends. The HMAC-SHA-256 of "status|message|user" is
 * hex-encoded and added as the signature member.
 */
#include "Reply.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace kv3service
{
std::string hmacSha256Hex (const std::string& key, const std::string& text)
{
    unsigned char code[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC (EVP_sha256(), key.data(), static_cast<int> (key.size()),
          reinterpret_cast<const unsigned char*> (text.data()), text.size(), code, &length);

    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
    {
        // High nibble first, then low: byte 0xA3 gives "a3", so every byte becomes exactly two
        // digits.
        hex += digits[code[i] >> 4];
        hex += digits[code[i] & 0x0F];
    }
    return hex;
}

std::string signedReply (const std::string& key, const std::string& status, const std::string& message,
                         const std::string& user, const std::string& reason)
{
    // ordered_json keeps insertion order, so members are dumped in the order they are set here.
    nlohmann::ordered_json reply;
    reply["status"] = status;
    reply["message"] = message;
    reply["user"] = user;
    if (! reason.empty())
        reply["reason"] = reason;
    // Only status, message and user are covered; the optional reason can change without changing
    // the signature.
    reply["signature"] = hmacSha256Hex (key, status + "|" + message + "|" + user);
    return reply.dump();
}
} // namespace kv3service

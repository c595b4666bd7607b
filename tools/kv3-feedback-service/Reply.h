#pragma once

#include <string>

namespace kv3service
{
/** HMAC-SHA-256 of text under key, as 64 lower-case hexadecimal digits. */
std::string hmacSha256Hex (const std::string& key, const std::string& text);

/** A reply the plug-in trusts: status, message and user, signed over "status|message|user". A reason,
    when given, is added for the people reading it (the health check's) and is not signed. */
std::string signedReply (const std::string& key, const std::string& status, const std::string& message,
                         const std::string& user = {}, const std::string& reason = {});
} // namespace kv3service

#pragma once

#include <string>

namespace kv3service
{
/** HMAC-SHA-256 of text under key, as 64 lower-case hexadecimal digits. */
std::string hmacSha256Hex (const std::string& key, const std::string& text);

/** A reply the plug-in trusts: status, message and user, signed over "status|message|user". */
std::string signedReply (const std::string& key, const std::string& status, const std::string& message,
                         const std::string& user = {});

/** A reply without a signature, for requests that are not a report at all. */
std::string unsignedReply (const std::string& status, const std::string& message);
} // namespace kv3service

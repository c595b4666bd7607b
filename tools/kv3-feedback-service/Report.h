#pragma once

#include <string>

namespace kv3service
{
/** One feedback report as the plug-in posts it. */
struct Report
{
    std::string category;
    std::string message;
    std::string pluginName;
    std::string pluginVersion;
    std::string osName;
    std::string dawName;
};

enum class BodyKind
{
    notJson,  // not a JSON text at all (also: not UTF-8)
    invalid,  // JSON, but not a report this service accepts
    report
};

struct ParsedBody
{
    BodyKind kind = BodyKind::notJson;
    Report report;
    std::string problem; // why an invalid body was refused, for the log
};

constexpr size_t maxMessageCharacters = 4000;

/** Checks a request body: exactly the six members, all texts, a known category, a message that is
    not blank and at most 4000 characters, the other texts within their bounds. */
ParsedBody parseReport (const std::string& body);

/** Characters (code points) of a valid UTF-8 text. */
size_t countCharacters (const std::string& utf8);
} // namespace kv3service

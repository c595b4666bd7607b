/*
 * Turns a request body into a Report. It parses JSON without exceptions and requires an object
 * with exactly the members listed in the table. Each member must be a string within its character
 * bound. It then checks the category and trims the message.
 */
#include "Report.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kv3service
{
namespace
{
struct Member
{
    const char* key;
    std::string Report::*field;
    size_t maxCharacters;
};

// The table drives readMembers: each entry's member pointer writes the value straight into the
// matching Report field.
const std::array<Member, 6> members { {
    { "category", &Report::category, 16 },
    { "message", &Report::message, maxMessageCharacters },
    { "plugin_name", &Report::pluginName, 64 },
    { "plugin_version", &Report::pluginVersion, 32 },
    { "os_name", &Report::osName, 200 },
    { "daw_name", &Report::dawName, 200 },
} };

bool isKnownCategory (const std::string& category)
{
    return category == "feature" || category == "bug" || category == "other";
}

std::string trimmed (const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of (space);
    if (first == std::string::npos)
        return {};
    // "  hi \n" gives first 2 and last 3, so substr(2, 2) is "hi".
    return text.substr (first, text.find_last_not_of (space) - first + 1);
}

ParsedBody refused (std::string problem)
{
    return { BodyKind::invalid, {}, std::move (problem) };
}

ParsedBody readMembers (const nlohmann::json& object)
{
    // Checking the count first, then finding all six keys, leaves no room for an unknown extra
    // member.
    if (object.size() != members.size())
        return refused ("expected exactly the six report members");

    ParsedBody parsed { BodyKind::report, {}, {} };
    for (const auto& member : members)
    {
        const auto found = object.find (member.key);
        if (found == object.end())
            return refused (std::string ("missing member ") + member.key);
        if (! found->is_string())
            return refused (std::string ("member is not a text: ") + member.key);

        auto& value = parsed.report.*member.field;
        value = found->get<std::string>();
        // Bounds count code points, not bytes, and the message is measured before trimming, so
        // surrounding whitespace counts toward it.
        if (countCharacters (value) > member.maxCharacters)
            return refused (std::string ("member too long: ") + member.key);
    }
    return parsed;
}
} // namespace

size_t countCharacters (const std::string& utf8)
{
    size_t count = 0;
    // Only UTF-8 continuation bytes (10xxxxxx) are skipped, so "é" (C3 A9) counts as one.
    for (const auto byte : utf8)
        if ((static_cast<unsigned char> (byte) & 0xC0) != 0x80)
            ++count;
    return count;
}

ParsedBody parseReport (const std::string& body)
{
    // The parser refuses malformed JSON and text that is not UTF-8; no exceptions.
    const auto json = nlohmann::json::parse (body, nullptr, false);
    if (json.is_discarded())
        return { BodyKind::notJson, {}, "not JSON" };
    if (! json.is_object())
        return refused ("not a JSON object");

    auto parsed = readMembers (json);
    if (parsed.kind != BodyKind::report)
        return parsed;

    auto& report = parsed.report;
    if (! isKnownCategory (report.category))
        return refused ("unknown category");
    // Trimming happens after the category check, so a whitespace-only message is refused as blank.
    report.message = trimmed (report.message);
    if (report.message.empty())
        return refused ("blank message");
    return parsed;
}
} // namespace kv3service

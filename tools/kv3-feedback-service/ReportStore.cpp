/*
 * Provides helpers shared by both stores. PostgreSQL or SQLite is chosen from the database
 * setting's prefix. It also derives the day-rotating sender hashes and the fixed lock id, formats
 * exported rows and timestamps, and writes storage failures to stderr.
 */
#include "ReportStore.h"

#include "PostgresReportStore.h"
#include "Reply.h"
#include "SqliteReportStore.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

namespace kv3service
{
namespace
{
constexpr std::int64_t dayMs = 24 * 3600 * 1000; // at least the rate window: two days' hashes cover it

// Two steps: a per-day key is taken from the secret, and the sender is hashed under it, truncated
// to 32 hex digits.
std::string senderHash (const std::string& secret, const std::string& sender, std::int64_t day)
{
    const auto dayKey = hmacSha256Hex (secret, "kv3 sender key of day " + std::to_string (day));
    return hmacSha256Hex (dayKey, sender).substr (0, 32);
}
} // namespace

bool isPostgresAddress (const std::string& database)
{
    // rfind with position 0 only matches at the start, so this is a prefix test.
    return database.rfind ("postgresql://", 0) == 0 || database.rfind ("postgres://", 0) == 0;
}

std::unique_ptr<ReportStore> openReportStore (const StoreSettings& settings)
{
    if (isPostgresAddress (settings.database))
        return std::make_unique<PostgresReportStore> (settings);
    return std::make_unique<SqliteReportStore> (settings);
}

SenderKeys senderKeys (const std::string& secret, const std::string& sender, std::int64_t nowMs)
{
    // nowMs 90,000,000 gives day 1, so current uses day 1 and previous uses day 0.
    const auto day = nowMs / dayMs;
    SenderKeys keys;
    keys.current = senderHash (secret, sender, day);
    keys.previous = senderHash (secret, sender, day - 1);
    // Fifteen hex digits are at most 2^60−1, so the cast stays non-negative; the lock id does not
    // depend on the day.
    keys.lockId = static_cast<std::int64_t> (std::stoull (hmacSha256Hex (secret, "kv3 sender lock " + sender).substr (0, 15), nullptr, 16));
    return keys;
}

std::string reportRow (std::int64_t id, const std::string& receivedAt, const Report& report)
{
    nlohmann::ordered_json object;
    object["id"] = id;
    object["received_at"] = receivedAt;
    object["category"] = report.category;
    object["message"] = report.message;
    object["plugin_name"] = report.pluginName;
    object["plugin_version"] = report.pluginVersion;
    object["os_name"] = report.osName;
    object["daw_name"] = report.dawName;
    // The replace handler substitutes invalid UTF-8 instead of throwing during export.
    return object.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void logStorageProblem (const std::string& cause)
{
    // The shared mutex keeps lines from concurrent threads from interleaving.
    static std::mutex logMutex;
    const std::lock_guard<std::mutex> lock (logMutex);
    std::cerr << "kv3-feedback-service: storage failed: " << cause << '\n';
}

std::string isoTime (std::int64_t unixMs)
{
    const auto seconds = static_cast<std::time_t> (unixMs / 1000);
    std::tm utc {};
    gmtime_r (&seconds, &utc);
    char text[40];
    const auto length = std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &utc);
    // Milliseconds are appended after the strftime text: 1234 ms gives ".234Z".
    std::snprintf (text + length, sizeof (text) - length, ".%03dZ", static_cast<int> (unixMs % 1000));
    return text;
}
} // namespace kv3service

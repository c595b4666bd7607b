#pragma once

#include "Report.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kv3service
{
/** The reports in one SQLite database (write-ahead log, every commit synced): one row per accepted
    report with its receive time and sender. All statements are prepared with bound parameters. */
class ReportStore
{
public:
    enum class Outcome { stored, rateLimited, failed };

    struct StoreResult
    {
        Outcome outcome = Outcome::failed;
        std::int64_t id = 0;
    };

    /** Opens or creates the database; throws std::runtime_error when it cannot. */
    explicit ReportStore (const std::string& file);
    ~ReportStore();

    ReportStore (const ReportStore&) = delete;
    ReportStore& operator= (const ReportStore&) = delete;

    /** Stores the report unless sender already sent limitPerHour reports in the last hour
        (0 = no limit). The count and the insert are one transaction: nothing is half-written. */
    StoreResult store (const Report& report, const std::string& sender, std::int64_t nowMs, int limitPerHour);

    /** Whether the database answers. */
    bool healthy();

    /** Calls row with each stored report as one JSON object text, oldest first. */
    void forEachReport (const std::function<void (const std::string&)>& row);

private:
    std::mutex mutex;
    sqlite3* db = nullptr;
    sqlite3_stmt* countRecent = nullptr;
    sqlite3_stmt* insert = nullptr;

    void execute (const char* sql);
    sqlite3_stmt* prepare (const char* sql);
    bool run (const char* sql);
    Outcome storeInTransaction (const Report& report, const std::string& sender, std::int64_t nowMs, int limitPerHour);
};

/** UTC time of a millisecond count since 1970, as ISO 8601 ("2024-05-01T12:00:00.123Z"). */
std::string isoTime (std::int64_t unixMs);
} // namespace kv3service

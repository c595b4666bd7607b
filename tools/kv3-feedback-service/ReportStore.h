#pragma once

#include "Report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv3service
{
/** Where the reports live, as the HTTP side sees it: store a report under the sender's rate limit in one
    step, count a sender's recent reports, tell whether a report could be stored right now, and export.
    Two kinds: one SQLite file (one machine) and PostgreSQL (several service processes share it).
    No store keeps a client's address: the rate limit uses a keyed hash of it that rotates every day and is
    kept for the rate-limit window only. */
class ReportStore
{
public:
    enum class Outcome { stored, rateLimited, failed };

    struct StoreResult
    {
        Outcome outcome = Outcome::failed;
        std::int64_t id = 0;
    };

    virtual ~ReportStore() = default;

    /** Stores the report unless sender already sent limitPerHour reports in the last hour (0 = no limit).
        The count and the insert are one transaction, serialised per sender across every process that
        shares the database. A failure's cause goes to the log (never the report's text). */
    virtual StoreResult store (const Report& report, const std::string& sender, std::int64_t nowMs, int limitPerHour) = 0;

    /** Reports stored for sender in the hour before nowMs (counted only while a rate limit is on); -1 on failure. */
    virtual int recentReports (const std::string& sender, std::int64_t nowMs) = 0;

    /** Empty when a report could be stored right now; else a short reason: db_unreachable, db_read_only,
        disk_full, db_damaged, db_schema or db_error. */
    virtual std::string healthProblem() = 0;

    bool healthy() { return healthProblem().empty(); }

    /** Calls row with each stored report as one JSON object text, oldest first. Throws std::runtime_error
        naming the problem when the reports cannot all be read. */
    virtual void forEachReport (const std::function<void (const std::string&)>& row) = 0;
};

struct StoreSettings
{
    enum class Access { serve, readOnly };

    std::string database;       // a file path (SQLite) or a postgresql:// address
    Access access = Access::serve;
    std::string clientHashKey;  // the secret the sender hashes are derived from
    std::string password;       // for PostgreSQL, from a password file given to the service (may be empty)
    int connections = 4;        // PostgreSQL connections one process keeps at most
};

/** Opens the store the database setting names (a postgresql:// or postgres:// address, else a SQLite file).
    Serving needs a writable, undamaged database of a schema version this build knows (it is created or
    brought up to date); reading only checks integrity and writes nothing. Throws std::runtime_error with one
    line when it cannot. */
std::unique_ptr<ReportStore> openReportStore (const StoreSettings& settings);

bool isPostgresAddress (const std::string& database);

/** The schema version this build writes; a database of a newer one is refused. */
constexpr int schemaVersion = 1;

constexpr std::int64_t rateWindowMs = 3600 * 1000;

/** A sender's address as the stores keep it: HMAC under a key derived from the secret and the day, so that
    a stored hash says nothing about the address once its day's key is gone. The rate window looks at this
    day's and the previous day's hash; lockId serialises one sender's stores. */
struct SenderKeys
{
    std::string current, previous;
    std::int64_t lockId = 0;
};
SenderKeys senderKeys (const std::string& secret, const std::string& sender, std::int64_t nowMs);

/** One exported report as a JSON object text. */
std::string reportRow (std::int64_t id, const std::string& receivedAt, const Report& report);

/** Writes one line about a storage failure to the service's log (the cause only, never a report's text). */
void logStorageProblem (const std::string& cause);

/** UTC time of a millisecond count since 1970, as ISO 8601 ("2024-05-01T12:00:00.123Z"). */
std::string isoTime (std::int64_t unixMs);
} // namespace kv3service

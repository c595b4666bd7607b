#pragma once

#include "ReportStore.h"

#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace kv3service
{
/** The reports in one SQLite file (write-ahead log, every commit synced), for a service on one machine.
    Serving opens it for writing and refuses a read-only or damaged file; reading only opens it read-only,
    so that an export works on a full disk or a read-only file. */
class SqliteReportStore : public ReportStore
{
public:
    explicit SqliteReportStore (const StoreSettings& settings);
    ~SqliteReportStore() override;

    StoreResult store (const Report& report, const std::string& sender, std::int64_t nowMs, int limitPerHour) override;
    int recentReports (const std::string& sender, std::int64_t nowMs) override;
    std::string healthProblem() override;
    void forEachReport (const std::function<void (const std::string&)>& row) override;

private:
    const std::string file;
    const std::string secret;
    std::mutex mutex;
    sqlite3* db = nullptr;
    bool damaged = false; // once a read found damage, until a restart
    sqlite3_stmt* countRecent = nullptr;
    sqlite3_stmt* insertReport = nullptr;
    sqlite3_stmt* insertEvent = nullptr;
    sqlite3_stmt* pruneEvents = nullptr;
    sqlite3_stmt* probe = nullptr;

    void openForServing();
    void openForReading();
    void checkIntegrity (const char* pragma);
    void bringSchemaUpToDate();
    int userVersion();
    bool hasTable (const char* name);
    void execute (const char* sql);
    sqlite3_stmt* prepare (const char* sql);
    bool run (const char* sql);
    void closeAll();

    Outcome storeInTransaction (const Report& report, const SenderKeys& keys, std::int64_t nowMs, int limitPerHour);
    int countFor (const SenderKeys& keys, std::int64_t nowMs);
    std::string problemNow (const char* during);
};
} // namespace kv3service

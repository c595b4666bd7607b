#include "ReportStore.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <ctime>
#include <stdexcept>

namespace kv3service
{
namespace
{
constexpr std::int64_t hourMs = 3600 * 1000;

const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY,
    received_at TEXT NOT NULL,
    received_ms INTEGER NOT NULL,
    sender TEXT NOT NULL,
    category TEXT NOT NULL,
    message TEXT NOT NULL,
    plugin_name TEXT NOT NULL,
    plugin_version TEXT NOT NULL,
    os_name TEXT NOT NULL,
    daw_name TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS reports_by_sender ON reports (sender, received_ms);
)sql";

void bindText (sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text (statement, index, text.data(), static_cast<int> (text.size()), SQLITE_TRANSIENT);
}

std::string columnText (sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    return text == nullptr ? std::string() : std::string (text, static_cast<size_t> (sqlite3_column_bytes (statement, column)));
}

/** Resets a prepared statement when the scope ends, whatever happened. */
struct StatementUse
{
    sqlite3_stmt* statement;
    ~StatementUse()
    {
        sqlite3_reset (statement);
        sqlite3_clear_bindings (statement);
    }
};
} // namespace

std::string isoTime (std::int64_t unixMs)
{
    const auto seconds = static_cast<std::time_t> (unixMs / 1000);
    std::tm utc {};
    gmtime_r (&seconds, &utc);
    char text[40];
    const auto length = std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf (text + length, sizeof (text) - length, ".%03dZ", static_cast<int> (unixMs % 1000));
    return text;
}

ReportStore::ReportStore (const std::string& file)
{
    if (sqlite3_open_v2 (file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        const std::string problem = db != nullptr ? sqlite3_errmsg (db) : "out of memory";
        sqlite3_close (db);
        throw std::runtime_error ("cannot open database " + file + ": " + problem);
    }

    try
    {
        sqlite3_busy_timeout (db, 5000);
        execute ("PRAGMA journal_mode=WAL");
        execute ("PRAGMA synchronous=FULL"); // an accepted report survives a power cut
        execute (schema);
        countRecent = prepare ("SELECT COUNT(*) FROM reports WHERE sender = ?1 AND received_ms > ?2");
        insert = prepare ("INSERT INTO reports (received_at, received_ms, sender, category, message, plugin_name, "
                          "plugin_version, os_name, daw_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    }
    catch (...)
    {
        sqlite3_finalize (countRecent);
        sqlite3_finalize (insert);
        sqlite3_close (db);
        throw;
    }
}

ReportStore::~ReportStore()
{
    sqlite3_finalize (countRecent);
    sqlite3_finalize (insert);
    sqlite3_close (db);
}

void ReportStore::execute (const char* sql)
{
    char* problem = nullptr;
    if (sqlite3_exec (db, sql, nullptr, nullptr, &problem) != SQLITE_OK)
    {
        const std::string text = problem != nullptr ? problem : "unknown";
        sqlite3_free (problem);
        throw std::runtime_error ("database: " + text);
    }
}

sqlite3_stmt* ReportStore::prepare (const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error (std::string ("database: ") + sqlite3_errmsg (db));
    return statement;
}

bool ReportStore::run (const char* sql)
{
    return sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

ReportStore::StoreResult ReportStore::store (const Report& report, const std::string& sender, std::int64_t nowMs,
                                             int limitPerHour)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (! run ("BEGIN IMMEDIATE"))
        return { Outcome::failed, 0 };

    const auto outcome = storeInTransaction (report, sender, nowMs, limitPerHour);
    if (outcome == Outcome::stored && run ("COMMIT"))
        return { Outcome::stored, sqlite3_last_insert_rowid (db) };

    run ("ROLLBACK");
    return { outcome == Outcome::stored ? Outcome::failed : outcome, 0 };
}

ReportStore::Outcome ReportStore::storeInTransaction (const Report& report, const std::string& sender,
                                                      std::int64_t nowMs, int limitPerHour)
{
    if (limitPerHour > 0)
    {
        const StatementUse use { countRecent };
        bindText (countRecent, 1, sender);
        sqlite3_bind_int64 (countRecent, 2, nowMs - hourMs);
        if (sqlite3_step (countRecent) != SQLITE_ROW)
            return Outcome::failed;
        if (sqlite3_column_int64 (countRecent, 0) >= limitPerHour)
            return Outcome::rateLimited;
    }

    const StatementUse use { insert };
    bindText (insert, 1, isoTime (nowMs));
    sqlite3_bind_int64 (insert, 2, nowMs);
    bindText (insert, 3, sender);
    bindText (insert, 4, report.category);
    bindText (insert, 5, report.message);
    bindText (insert, 6, report.pluginName);
    bindText (insert, 7, report.pluginVersion);
    bindText (insert, 8, report.osName);
    bindText (insert, 9, report.dawName);
    return sqlite3_step (insert) == SQLITE_DONE ? Outcome::stored : Outcome::failed;
}

bool ReportStore::healthy()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return run ("SELECT 1");
}

void ReportStore::forEachReport (const std::function<void (const std::string&)>& row)
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto* select = prepare ("SELECT id, received_at, sender, category, message, plugin_name, plugin_version, "
                            "os_name, daw_name FROM reports ORDER BY id");
    const char* names[] = { "id", "received_at", "sender", "category", "message", "plugin_name", "plugin_version",
                            "os_name", "daw_name" };
    while (sqlite3_step (select) == SQLITE_ROW)
    {
        nlohmann::ordered_json object;
        object[names[0]] = sqlite3_column_int64 (select, 0);
        for (int column = 1; column < 9; ++column)
            object[names[column]] = columnText (select, column);
        row (object.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    sqlite3_finalize (select);
}
} // namespace kv3service

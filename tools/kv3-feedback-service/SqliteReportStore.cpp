/*
 * Keeps the reports in one SQLite file behind the ReportStore interface. The constructor opens the
 * file in one of two ways. To serve, it checks integrity, switches to write-ahead logging, brings
 * the schema to schemaVersion, prepares the five statements and ends with a health check. To read,
 * it only checks integrity and refuses a newer schema. store, recentReports, healthProblem and
 * forEachReport each take the one mutex, so the connection and its prepared statements have one
 * user at a time. Failures while serving are logged through problemNow and mapped to short reason
 * codes, and damage stays flagged until a restart.
 */
#include "SqliteReportStore.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <sys/statvfs.h>

namespace kv3service
{
namespace
{
// Below this much free space a report might not fit (its row, the log frames and the index pages).
constexpr unsigned long long minimumFreeBytes = 256 * 1024;

// The reports table of a new file; bringSchemaUpToDate runs this only when no reports table exists
// yet.
const char* schema = R"sql(
CREATE TABLE reports (
    id INTEGER PRIMARY KEY,
    received_at TEXT NOT NULL,
    received_ms INTEGER NOT NULL,
    category TEXT NOT NULL,
    message TEXT NOT NULL,
    plugin_name TEXT NOT NULL,
    plugin_version TEXT NOT NULL,
    os_name TEXT NOT NULL,
    daw_name TEXT NOT NULL);
)sql";

// Besides the reports: the sender hashes of the rate window (pruned as they age) and the health probe's row.
const char* rateSchema = R"sql(
CREATE TABLE rate_events (sender_hash TEXT NOT NULL, received_ms INTEGER NOT NULL);
CREATE INDEX rate_events_by_sender ON rate_events (sender_hash, received_ms);
CREATE INDEX rate_events_by_time ON rate_events (received_ms);
CREATE TABLE health_probe (id INTEGER PRIMARY KEY, checked_ms INTEGER NOT NULL);
PRAGMA user_version = 1;
)sql";

void bindText (sqlite3_stmt* statement, int index, const std::string& text)
{
    // The length is passed so that zero bytes inside the text are kept, and SQLITE_TRANSIENT makes
    // SQLite take its own copy of the bytes.
    sqlite3_bind_text (statement, index, text.data(), static_cast<int> (text.size()), SQLITE_TRANSIENT);
}

std::string columnText (sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    // A NULL column gives an empty string; the byte count keeps text that holds zero bytes whole.
    return text == nullptr ? std::string() : std::string (text, static_cast<size_t> (sqlite3_column_bytes (statement, column)));
}

/** Resets a prepared statement when the scope ends, whatever happened. */
struct StatementUse
{
    sqlite3_stmt* statement;
    ~StatementUse()
    {
        // Reset so that the cached statement can be stepped again, and bindings cleared so that no
        // value from this use carries into the next.
        sqlite3_reset (statement);
        sqlite3_clear_bindings (statement);
    }
};

std::string reasonFor (int code)
{
    // Extended codes keep the primary code in the low byte, so every extended variant lands on the
    // reason of its primary code.
    switch (code & 0xff)
    {
        case SQLITE_READONLY: return "db_read_only";
        case SQLITE_FULL: return "disk_full";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "db_damaged";
        case SQLITE_CANTOPEN: return "db_unreachable";
        default: return "db_error";
    }
}

// Only corruption and not-a-database count as damage; problemNow turns them into the lasting
// damaged flag.
bool isDamage (int code)
{
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

/** A file path as an SQLite URI ("file:" with the characters URIs reserve escaped). */
std::string fileUri (const std::string& file)
{
    std::string uri = "file:";
    for (const char c : file)
    {
        // Only '%', '?' and '#' are escaped: '%' so that a literal percent is not read as an
        // escape, '?' and '#' so that the path does not end early at a query or fragment. For
        // "a?b" this gives "file:a%3Fb".
        if (c == '%' || c == '?' || c == '#')
        {
            char escaped[4];
            // "%%%02X" writes a '%' and two hex digits; four bytes hold those three and the
            // terminator.
            std::snprintf (escaped, sizeof (escaped), "%%%02X", static_cast<unsigned char> (c));
            uri += escaped;
        }
        else
        {
            uri += c;
        }
    }
    return uri;
}

bool lowOnSpace (const std::string& file)
{
    // A bare file name has an empty parent, so the working folder is checked instead.
    auto folder = std::filesystem::path (file).parent_path();
    if (folder.empty())
        folder = ".";
    struct statvfs space {};
    // When the free space cannot be read, the disk is not reported as low; the committed probe
    // write in healthProblem still tests it.
    if (statvfs (folder.c_str(), &space) != 0)
        return false;
    // Blocks free for unprivileged use times the fragment size: 50 blocks of 4096 bytes is 204800,
    // under the 262144-byte floor.
    return static_cast<unsigned long long> (space.f_bavail) * space.f_frsize < minimumFreeBytes;
}
} // namespace

SqliteReportStore::SqliteReportStore (const StoreSettings& settings) : file (settings.database), secret (settings.clientHashKey)
{
    try
    {
        if (settings.access == StoreSettings::Access::readOnly)
            openForReading();
        else
            openForServing();
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so whatever was opened is finalized
        // and closed here before the exception leaves.
        closeAll();
        throw;
    }
}

SqliteReportStore::~SqliteReportStore()
{
    closeAll();
}

void SqliteReportStore::closeAll()
{
    // Statements not yet prepared are still null, and SQLite's finalize and close accept null, so
    // the same list also serves after a partial open.
    for (auto* statement : { countRecent, insertReport, insertEvent, pruneEvents, probe })
        sqlite3_finalize (statement);
    sqlite3_close (db);
    db = nullptr;
}

void SqliteReportStore::openForServing()
{
    // A failed open may still hand back a handle that carries the message; closeAll in the
    // constructor closes it. A null handle means SQLite could not allocate one.
    if (sqlite3_open_v2 (file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error ("cannot open database " + file + ": " + (db != nullptr ? sqlite3_errmsg (db) : "out of memory"));
    // A file the process may not write still opens, read-only, despite SQLITE_OPEN_READWRITE, so
    // this is checked here rather than failing at the first report.
    if (sqlite3_db_readonly (db, "main") == 1)
        throw std::runtime_error ("database " + file + " is read-only: the service needs to write to it");

    // Waits up to 5 seconds for another connection's lock before a statement fails as busy, which
    // matters when several processes share one file.
    sqlite3_busy_timeout (db, 5000);
    // Runs before the journal mode or the schema is touched, so a damaged file is refused before
    // anything is written to it.
    checkIntegrity ("PRAGMA quick_check");
    execute ("PRAGMA journal_mode=WAL");
    execute ("PRAGMA synchronous=FULL"); // an accepted report survives a power cut
    bringSchemaUpToDate();

    // Counts events under either of the sender's two keys, ?1 and ?2, that are newer than the
    // start of the window in ?3.
    countRecent = prepare ("SELECT COUNT(*) FROM rate_events WHERE sender_hash IN (?1, ?2) AND received_ms > ?3");
    insertReport = prepare ("INSERT INTO reports (received_at, received_ms, category, message, plugin_name, "
                            "plugin_version, os_name, daw_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insertEvent = prepare ("INSERT INTO rate_events (sender_hash, received_ms) VALUES (?1, ?2)");
    pruneEvents = prepare ("DELETE FROM rate_events WHERE received_ms <= ?1");
    // The probe row has the fixed id 1, so each check replaces the same row and the table never
    // grows.
    probe = prepare ("INSERT OR REPLACE INTO health_probe (id, checked_ms) VALUES (1, ?1)");

    // The open ends with the same committed write a health check makes, so a file that cannot take
    // writes is refused at start.
    const auto problem = healthProblem();
    if (! problem.empty())
        throw std::runtime_error ("database " + file + " cannot take reports (" + problem + ")");
}

void SqliteReportStore::openForReading()
{
    // Without a write-ahead log beside it, the file alone is the whole database: it is opened as immutable,
    // which needs no lock file and no write of any kind (a full disk, a read-only file or folder).
    const bool logBeside = std::filesystem::exists (file + "-wal");
    // immutable=1 needs the URI form, hence fileUri; with a log beside the file the plain path is
    // opened, so that commits still in the log are read.
    const auto name = logBeside ? file : fileUri (file) + "?immutable=1";
    if (sqlite3_open_v2 (name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error ("cannot open database " + file + ": " + (db != nullptr ? sqlite3_errmsg (db) : "out of memory"));
    sqlite3_busy_timeout (db, 5000);
    // The full integrity_check, where serving uses the quicker quick_check.
    checkIntegrity ("PRAGMA integrity_check");

    // Only a newer schema is refused; a file at an older version is read as it stands.
    if (userVersion() > schemaVersion)
        throw std::runtime_error ("database " + file + " has schema version " + std::to_string (userVersion())
                                  + ", newer than this service knows (" + std::to_string (schemaVersion) + ")");
}

void SqliteReportStore::checkIntegrity (const char* pragma)
{
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2 (db, pragma, -1, &check, nullptr) != SQLITE_OK)
        verdict = sqlite3_errmsg (db);
    else if (sqlite3_step (check) == SQLITE_ROW)
        verdict = columnText (check, 0);
    else
        verdict = sqlite3_errmsg (db);
    sqlite3_finalize (check);

    if (verdict != "ok")
        throw std::runtime_error ("database " + file + " is damaged: " + verdict.substr (0, verdict.find ('\n')));
}

int SqliteReportStore::userVersion()
{
    auto* statement = prepare ("PRAGMA user_version");
    const int version = sqlite3_step (statement) == SQLITE_ROW ? sqlite3_column_int (statement, 0) : -1;
    sqlite3_finalize (statement);
    return version;
}

bool SqliteReportStore::hasTable (const char* name)
{
    auto* statement = prepare ("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    bindText (statement, 1, name);
    const bool found = sqlite3_step (statement) == SQLITE_ROW;
    sqlite3_finalize (statement);
    return found;
}

void SqliteReportStore::bringSchemaUpToDate()
{
    // Decided inside the write lock: processes starting together on a new file see each other's schema.
    execute ("BEGIN IMMEDIATE");
    try
    {
        const int version = userVersion();
        if (version > schemaVersion)
            throw std::runtime_error ("database " + file + " has schema version " + std::to_string (version)
                                      + ", newer than this service knows (" + std::to_string (schemaVersion) + ")");
        if (version == schemaVersion)
        {
            execute ("COMMIT");
            return;
        }
        // No reports table means a new file that gets the full schema; a reports table at an older
        // version is migrated in place.
        if (! hasTable ("reports"))
        {
            execute (schema);
        }
        else
        {
            // Databases of earlier builds kept each sender's address in the clear: it is dropped, and the
            // freed pages are overwritten so that the addresses do not linger in the file.
            execute ("PRAGMA secure_delete=ON");
            execute ("DROP INDEX IF EXISTS reports_by_sender");
            execute ("ALTER TABLE reports DROP COLUMN sender");
        }
        execute (rateSchema);
        execute ("COMMIT");
    }
    catch (...)
    {
        // run rather than execute, so that a failed rollback cannot throw over the exception being
        // passed on.
        run ("ROLLBACK");
        throw;
    }
    // Reached only after a schema change; an up-to-date file returns early above without this
    // checkpoint.
    run ("PRAGMA wal_checkpoint(TRUNCATE)"); // nor in the write-ahead log
}

void SqliteReportStore::execute (const char* sql)
{
    char* problem = nullptr;
    if (sqlite3_exec (db, sql, nullptr, nullptr, &problem) != SQLITE_OK)
    {
        // sqlite3_exec allocates the message, so it is copied before being freed, and the
        // exception carries the copy.
        const std::string text = problem != nullptr ? problem : "unknown";
        sqlite3_free (problem);
        throw std::runtime_error ("database " + file + ": " + text);
    }
}

sqlite3_stmt* SqliteReportStore::prepare (const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error ("database " + file + ": " + sqlite3_errmsg (db));
    return statement;
}

// Reports failure only through its result; the error itself stays on the connection for problemNow
// to read.
bool SqliteReportStore::run (const char* sql)
{
    return sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string SqliteReportStore::problemNow (const char* during)
{
    // Reads the last failure on the connection, so it must run before any further statement, which
    // is why store and healthProblem call it before their ROLLBACK.
    const int code = sqlite3_extended_errcode (db);
    damaged = damaged || isDamage (code);
    logStorageProblem (std::string (during) + ": " + sqlite3_errmsg (db) + " (SQLite code " + std::to_string (code) + ")");
    return reasonFor (code);
}

ReportStore::StoreResult SqliteReportStore::store (const Report& report, const std::string& sender, std::int64_t nowMs,
                                                   int limitPerHour)
{
    // The keys are derived before the lock is taken, keeping that work out of the section that
    // serializes all database use.
    const auto keys = senderKeys (secret, sender, nowMs);
    const std::lock_guard<std::mutex> lock (mutex);
    // The immediate transaction holds the write lock across count and insert, so two requests from
    // one sender, in this or another process, cannot both slip under the limit.
    if (! run ("BEGIN IMMEDIATE"))
    {
        problemNow ("storing a report");
        return { Outcome::failed, 0 };
    }

    const auto outcome = storeInTransaction (report, keys, nowMs, limitPerHour);
    // A report counts as stored only once COMMIT has succeeded.
    if (outcome == Outcome::stored && run ("COMMIT"))
        return { Outcome::stored, sqlite3_last_insert_rowid (db) };

    // A rate-limited request is an expected answer, not a fault, so it is not logged; the rollback
    // then undoes any partial insert.
    if (outcome != Outcome::rateLimited)
        problemNow ("storing a report");
    run ("ROLLBACK");
    // A commit that failed after the inserts succeeded is turned into failed.
    return { outcome == Outcome::stored ? Outcome::failed : outcome, 0 };
}

int SqliteReportStore::countFor (const SenderKeys& keys, std::int64_t nowMs)
{
    const StatementUse use { countRecent };
    bindText (countRecent, 1, keys.current);
    bindText (countRecent, 2, keys.previous);
    // Events at or before nowMs - rateWindowMs are outside the window; pruneEvents deletes by the
    // same bound.
    sqlite3_bind_int64 (countRecent, 3, nowMs - rateWindowMs);
    // -1 when the count cannot be read, which storeInTransaction takes as a failure.
    return sqlite3_step (countRecent) == SQLITE_ROW ? sqlite3_column_int (countRecent, 0) : -1;
}

ReportStore::Outcome SqliteReportStore::storeInTransaction (const Report& report, const SenderKeys& keys,
                                                            std::int64_t nowMs, int limitPerHour)
{
    // A limit of zero or below turns rate limiting off: no count is taken and no event is
    // recorded.
    if (limitPerHour > 0)
    {
        const int recent = countFor (keys, nowMs);
        if (recent < 0)
            return Outcome::failed;
        // With a limit of 3 and 3 events in the window the fourth report is refused, events under
        // the previous key included.
        if (recent >= limitPerHour)
            return Outcome::rateLimited;
    }

    {
        const StatementUse use { insertReport };
        bindText (insertReport, 1, isoTime (nowMs));
        sqlite3_bind_int64 (insertReport, 2, nowMs);
        bindText (insertReport, 3, report.category);
        bindText (insertReport, 4, report.message);
        bindText (insertReport, 5, report.pluginName);
        bindText (insertReport, 6, report.pluginVersion);
        bindText (insertReport, 7, report.osName);
        bindText (insertReport, 8, report.dawName);
        if (sqlite3_step (insertReport) != SQLITE_DONE)
            return Outcome::failed;
    }
    if (limitPerHour <= 0)
        return Outcome::stored;

    // The event goes under the current key only, after the report and in the same transaction, so
    // a rolled-back report leaves no event behind.
    const StatementUse useEvent { insertEvent };
    bindText (insertEvent, 1, keys.current);
    sqlite3_bind_int64 (insertEvent, 2, nowMs);
    const StatementUse usePrune { pruneEvents };
    sqlite3_bind_int64 (pruneEvents, 1, nowMs - rateWindowMs);
    // The && skips the prune when the event insert fails; pruning with each stored report keeps
    // about one window of events in the table.
    return sqlite3_step (insertEvent) == SQLITE_DONE && sqlite3_step (pruneEvents) == SQLITE_DONE ? Outcome::stored
                                                                                                : Outcome::failed;
}

int SqliteReportStore::recentReports (const std::string& sender, std::int64_t nowMs)
{
    const auto keys = senderKeys (secret, sender, nowMs);
    const std::lock_guard<std::mutex> lock (mutex);
    // A read-only store prepares no statements, so it answers -1.
    return countRecent == nullptr ? -1 : countFor (keys, nowMs);
}

std::string SqliteReportStore::healthProblem()
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Only a serving open prepares the probe, so a read-only store always reports db_read_only
    // first.
    if (probe == nullptr)
        return "db_read_only";
    // Checked before the disk and the write, so once damage is flagged no successful probe clears
    // it.
    if (damaged)
        return "db_damaged";
    if (lowOnSpace (file))
        return "disk_full";

    // A real write, committed: what a report needs, short of the report.
    bool written = run ("BEGIN IMMEDIATE");
    if (written)
    {
        const StatementUse use { probe };
        // Seconds from time() scaled to milliseconds; the value only marks when the last check
        // ran.
        sqlite3_bind_int64 (probe, 1, static_cast<sqlite3_int64> (std::time (nullptr)) * 1000);
        written = sqlite3_step (probe) == SQLITE_DONE;
    }
    // A failed BEGIN or step skips COMMIT, and problemNow then reads the error of whichever step
    // failed.
    written = written && run ("COMMIT");
    if (written)
        return {};
    const auto reason = problemNow ("health check");
    run ("ROLLBACK");
    return reason;
}

void SqliteReportStore::forEachReport (const std::function<void (const std::string&)>& row)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Prepared on each call rather than cached, since a read-only store has no prepared
    // statements; the column order fixes the indexes used below.
    auto* select = prepare ("SELECT id, received_at, category, message, plugin_name, plugin_version, os_name, daw_name "
                            "FROM reports ORDER BY id");
    int step = SQLITE_ROW;
    while ((step = sqlite3_step (select)) == SQLITE_ROW)
    {
        const Report report { columnText (select, 2), columnText (select, 3), columnText (select, 4),
                              columnText (select, 5), columnText (select, 6), columnText (select, 7) };
        row (reportRow (sqlite3_column_int64 (select, 0), columnText (select, 1), report));
    }
    sqlite3_finalize (select);
    // Rows already passed to row stay delivered; the exception tells the caller that the output is
    // incomplete.
    if (step != SQLITE_DONE)
        throw std::runtime_error ("database " + file + " could not be read to its end: " + sqlite3_errmsg (db));
}
} // namespace kv3service

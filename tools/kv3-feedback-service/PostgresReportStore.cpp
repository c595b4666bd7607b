/*
 * Keeps reports and rate-limit events in PostgreSQL through a small pool of libpq connections. The
 * constructor refuses an address that carries a password, connects once, creates or checks the
 * schema and leaves that connection in the pool. Each public operation holds a Lease:
 * takeConnection() waits for an idle connection or for room under settings.connections, and
 * giveBack() keeps only healthy connections outside a transaction. Every statement goes through
 * execute(), which sends it asynchronously and waits with a deadline in awaitAnswer(), so a silent
 * server cannot hold a worker thread for good.
 */
#include "PostgresReportStore.h"

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace kv3service
{
namespace
{
// A fixed advisory-lock id that every process of this service takes while it creates or checks the
// schema.
constexpr long long schemaLockId = 0x6b76335f736368; // serialises schema set-up between processes starting together
constexpr std::int64_t pruneEveryMs = 60 * 1000;
constexpr int waitForConnectionSeconds = 10;
// The client-side deadline of one statement, above the 10 s statement and lock time-outs that
// connect() asks the server for, so an ordinary slow statement ends on the server's time-out
// first.
constexpr int answerTimeoutMs = 15000; // past the server's own statement and lock time-outs (10 s)
// storeOn() puts this prefix on a problem when the connection itself was gone; store() tests for
// it before its single retry.
const std::string connectionLost = "connection lost: ";

// Sent as one multi-statement query inside the set-up transaction, so the tables, indexes, probe
// row and version 1 appear together or not at all.
const char* schema = R"sql(
CREATE TABLE reports (
    id BIGSERIAL PRIMARY KEY,
    received_at TEXT NOT NULL,
    received_ms BIGINT NOT NULL,
    category TEXT NOT NULL,
    message TEXT NOT NULL,
    plugin_name TEXT NOT NULL,
    plugin_version TEXT NOT NULL,
    os_name TEXT NOT NULL,
    daw_name TEXT NOT NULL);
CREATE TABLE rate_events (sender_hash TEXT NOT NULL, received_ms BIGINT NOT NULL);
CREATE INDEX rate_events_by_sender ON rate_events (sender_hash, received_ms);
CREATE INDEX rate_events_by_time ON rate_events (received_ms);
CREATE TABLE health_probe (id INTEGER PRIMARY KEY, checked_ms BIGINT NOT NULL);
INSERT INTO health_probe VALUES (1, 0);
CREATE TABLE kv3_schema (version INTEGER NOT NULL);
INSERT INTO kv3_schema VALUES (1);
)sql";

struct ResultDeleter
{
    void operator() (PGresult* result) const { PQclear (result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq messages may span several lines; only the first is kept, and null gives an empty string.
std::string firstLine (const char* text)
{
    const std::string all = text != nullptr ? text : "";
    return all.substr (0, all.find ('\n'));
}

/** Collects the answer to what was sent. A server that stops answering (a frozen process, a network
    that drops packets without a reset: neither the server's statement time-out nor TCP ends that) has its
    connection cut at the deadline, so that no request thread waits for ever. */
Result awaitAnswer (PGconn* connection, std::chrono::steady_clock::time_point deadline)
{
    // Reads until PQgetResult returns null, which libpq needs before the connection can take
    // another query. The first result is kept unless a later one failed, which then replaces it:
    // for the multi-statement schema, success yields the first statement's result and any failure
    // yields the error.
    Result answer;
    for (;;)
    {
        while (PQisBusy (connection) != 0)
        {
            using namespace std::chrono;
            const auto left = duration_cast<milliseconds> (deadline - steady_clock::now()).count();
            pollfd entry { PQsocket (connection), POLLIN, 0 };
            // Past the deadline, or when poll() sees nothing before it, the socket is shut down;
            // PQconsumeInput then fails, the inner loop ends and PQgetResult reports the broken
            // connection, which giveBack() later discards.
            if (left <= 0 || poll (&entry, 1, static_cast<int> (left)) == 0)
                shutdown (PQsocket (connection), SHUT_RDWR); // the connection ends here; the pool drops it
            if (PQconsumeInput (connection) == 0)
                break;
        }
        Result next (PQgetResult (connection));
        if (next == nullptr)
            return answer;
        const auto status = PQresultStatus (next.get());
        if (answer == nullptr || status == PGRES_FATAL_ERROR) // of several statements, the last or the failed one
            answer = std::move (next);
    }
}

/** Runs one statement with bound text parameters; null (and the cause in problem) when it failed. Only the
    server's primary message is kept: its detail lines may quote the values. */
Result execute (PGconn* connection, const char* sql, const std::vector<std::string>& parameters, std::string& problem)
{
    // Parameters go as text with no types given, so the server infers each type; the c_str
    // pointers stay valid because parameters outlives the call.
    std::vector<const char*> values;
    for (const auto& parameter : parameters)
        values.push_back (parameter.c_str());
    // Without parameters the text may hold several statements (the schema).
    const int sent = values.empty() ? PQsendQuery (connection, sql)
                                    : PQsendQueryParams (connection, sql, static_cast<int> (values.size()), nullptr,
                                                         values.data(), nullptr, nullptr, 0);
    Result result;
    if (sent != 0)
        result = awaitAnswer (connection, std::chrono::steady_clock::now() + std::chrono::milliseconds (answerTimeoutMs));
    // When sending failed, result stays null; PQresultStatus gives PGRES_FATAL_ERROR for null and
    // PQresultErrorField nothing, so the message then comes from the connection.
    const auto status = PQresultStatus (result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;

    const char* state = PQresultErrorField (result.get(), PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField (result.get(), PG_DIAG_MESSAGE_PRIMARY);
    // When the server gave one, the problem starts with the five-character SQLSTATE and a space,
    // which reasonFor() matches by prefix.
    problem = (state != nullptr ? std::string (state) + " " : std::string())
              + (primary != nullptr ? firstLine (primary) : firstLine (PQerrorMessage (connection)));
    return nullptr;
}

/** The health reason for a failure on a connection. */
std::string reasonFor (PGconn* connection, const std::string& problem)
{
    // Class 08 states are connection failures and 57P ones operator intervention such as a server
    // shutdown; a connection that is gone counts as unreachable whatever the message. 53100 is
    // disk full, 25006 a write in a read-only transaction, XX001 and XX002 damaged data or index.
    if (connection == nullptr || PQstatus (connection) != CONNECTION_OK || problem.rfind ("08", 0) == 0
        || problem.rfind ("57P", 0) == 0)
        return "db_unreachable";
    if (problem.rfind ("53100", 0) == 0)
        return "disk_full";
    if (problem.rfind ("25006", 0) == 0)
        return "db_read_only";
    if (problem.rfind ("XX001", 0) == 0 || problem.rfind ("XX002", 0) == 0)
        return "db_damaged";
    return "db_error";
}

void refusePasswordInAddress (const std::string& address)
{
    char* error = nullptr;
    // PQconninfoParse reads both key=value and URI forms; a password keyword with a value in
    // either form is refused.
    PQconninfoOption* options = PQconninfoParse (address.c_str(), &error);
    if (options == nullptr)
    {
        const std::string text = error != nullptr ? firstLine (error) : "unreadable";
        PQfreemem (error);
        throw std::runtime_error ("cannot read the database address: " + text);
    }
    bool hasPassword = false;
    for (auto* option = options; option->keyword != nullptr; ++option)
        hasPassword = hasPassword || (std::string (option->keyword) == "password" && option->val != nullptr);
    PQconninfoFree (options);
    if (hasPassword)
        throw std::runtime_error ("the database address holds a password, which every user of this machine could read "
                                  "on the command line: give it in PGPASSWORD, a password file (PGPASSFILE, ~/.pgpass) "
                                  "or --database-password-file");
}
} // namespace

// The password check runs before anything connects, and the schema is set up on this first
// connection before the service takes any request.
PostgresReportStore::PostgresReportStore (const StoreSettings& storeSettings) : settings (storeSettings)
{
    refusePasswordInAddress (settings.database);
    std::string problem;
    auto* connection = connect (problem);
    if (connection == nullptr)
        throw std::runtime_error ("cannot reach the database: " + problem);
    try
    {
        bringSchemaUpToDate (connection);
    }
    catch (...)
    {
        PQfinish (connection);
        throw;
    }
    // giveBack() decrements connectionsOut, so it is raised first; the count ends at zero with
    // this connection idle in the pool.
    ++connectionsOut;
    giveBack (connection);
}

// Only idle connections are finished; the pool keeps no other list of them.
PostgresReportStore::~PostgresReportStore()
{
    for (auto* connection : idle)
        PQfinish (connection);
}

PGconn* PostgresReportStore::connect (std::string& problem)
{
    // Defaults first: the address may override them, the password file's password comes last.
    // A server that stops answering is given up after seconds, so that no request waits for ever.
    std::vector<const char*> keywords { "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                        "tcp_user_timeout", "application_name", "options", "dbname" };
    std::vector<const char*> values { "3", "5", "2", "2", "5000", "kv3-feedback-service",
                                      "-c statement_timeout=10000 -c lock_timeout=10000 "
                                      "-c idle_in_transaction_session_timeout=10000",
                                      settings.database.c_str() };
    if (! settings.password.empty())
    {
        keywords.push_back ("password");
        values.push_back (settings.password.c_str());
    }
    keywords.push_back (nullptr);
    values.push_back (nullptr);

    // The final 1 lets dbname hold a whole connection string or URI, whose settings replace the
    // defaults listed before it; the password, added after dbname, replaces any from it. The value
    // pointers point into settings and literals and are needed only for this call.
    auto* connection = PQconnectdbParams (keywords.data(), values.data(), 1);
    if (PQstatus (connection) == CONNECTION_OK)
        return connection;
    // A failed attempt still returns a connection object that carries the message and must be
    // finished.
    problem = firstLine (PQerrorMessage (connection));
    PQfinish (connection);
    return nullptr;
}

// Read-only use (export) neither locks nor creates anything and refuses a database without this
// service's tables. fail() throws with the transaction still open; the constructor then finishes
// the connection.
void PostgresReportStore::bringSchemaUpToDate (PGconn* connection)
{
    const bool reading = settings.access == StoreSettings::Access::readOnly;
    std::string problem;
    auto fail = [&] { throw std::runtime_error ("database schema: " + problem); };

    if (! execute (connection, reading ? "BEGIN READ ONLY" : "BEGIN", {}, problem))
        fail();
    // The lock holds until COMMIT, so of two processes starting together the second waits until
    // the first has committed its tables and then finds kv3_schema.
    if (! reading && ! execute (connection, "SELECT pg_advisory_xact_lock($1)", { std::to_string (schemaLockId) }, problem))
        fail();
    auto found = execute (connection, "SELECT to_regclass('kv3_schema') IS NOT NULL", {}, problem);
    if (! found)
        fail();

    // to_regclass gives null for a missing table, so the test comes back as the text "t" or "f".
    if (std::string (PQgetvalue (found.get(), 0, 0)) != "t")
    {
        if (reading)
            throw std::runtime_error ("the database holds no reports of this service");
        if (! execute (connection, schema, {}, problem))
            fail();
    }
    else
    {
        auto version = execute (connection, "SELECT max(version) FROM kv3_schema", {}, problem);
        if (! version)
            fail();
        // An older or equal version is accepted as it is; only a newer one is refused. max() over
        // an empty table is null, read as an empty string and so as 0.
        const int stored = std::atoi (PQgetvalue (version.get(), 0, 0));
        if (stored > schemaVersion)
            throw std::runtime_error ("the database has schema version " + std::to_string (stored)
                                      + ", newer than this service knows (" + std::to_string (schemaVersion) + ")");
    }
    if (! execute (connection, "COMMIT", {}, problem))
        fail();
}

// Waits up to 10 seconds for an idle connection or for fewer than settings.connections to be out.
// With a limit of 4 and 4 leased, a fifth caller waits for a giveBack(); on time-out it gets null
// and the problem text.
PGconn* PostgresReportStore::takeConnection (std::string& problem)
{
    std::unique_lock<std::mutex> lock (poolMutex);
    const bool free = slotFreed.wait_for (lock, std::chrono::seconds (waitForConnectionSeconds), [this] {
        return ! idle.empty() || connectionsOut < settings.connections;
    });
    if (! free)
    {
        problem = "no database connection came free";
        return nullptr;
    }
    ++connectionsOut;
    // Idle connections are taken from the back, so the most recently returned one is reused first.
    if (! idle.empty())
    {
        auto* connection = idle.back();
        idle.pop_back();
        return connection;
    }
    // The slot is counted before connecting and the lock dropped, so a slow connect does not block
    // other callers; a failed connect frees the slot through giveBack(nullptr).
    lock.unlock();
    auto* connection = connect (problem);
    if (connection == nullptr)
        giveBack (nullptr);
    return connection;
}

void PostgresReportStore::giveBack (PGconn* connection)
{
    // Only a healthy connection outside any transaction goes back; the next use connects anew.
    if (connection != nullptr && (PQstatus (connection) != CONNECTION_OK || PQtransactionStatus (connection) != PQTRANS_IDLE))
    {
        PQfinish (connection);
        connection = nullptr;
    }
    {
        const std::lock_guard<std::mutex> lock (poolMutex);
        // The count drops even for a discarded or null connection, since its slot is free either
        // way; notify_one then wakes one caller waiting in takeConnection().
        --connectionsOut;
        if (connection != nullptr)
            idle.push_back (connection);
    }
    slotFreed.notify_one();
}

/** A pooled connection for one operation, given back when the scope ends. */
class PostgresReportStore::Lease
{
public:
    // The connection may be null when none came free or connecting failed; every user checks
    // first, and release() then does nothing.
    Lease (PostgresReportStore& owner, std::string& problem) : store (owner), connection (owner.takeConnection (problem)) {}
    ~Lease() { release(); }

    void release()
    {
        if (connection != nullptr)
            store.giveBack (connection);
        connection = nullptr;
    }

    /** After a broken connection: a fresh one (nothing was sent on the old one yet). */
    void renew (std::string& problem)
    {
        // The old connection is finished without giveBack(), so the new one takes over its counted
        // slot; when connecting fails, giveBack(nullptr) frees the slot and the lease holds null.
        PQfinish (connection);
        connection = store.connect (problem);
        if (connection == nullptr)
            store.giveBack (nullptr);
    }

    PostgresReportStore& store;
    PGconn* connection;
};

ReportStore::StoreResult PostgresReportStore::store (const Report& report, const std::string& sender,
                                                     std::int64_t nowMs, int limitPerHour)
{
    // The sender keys are computed once and serve both tries.
    const auto keys = senderKeys (settings.clientHashKey, sender, nowMs);
    std::string problem;
    // Parameters go to libpq as C strings, which end at the first NUL byte, so such a report is
    // refused before any connection is taken.
    for (const auto* text : { &report.category, &report.message, &report.pluginName, &report.pluginVersion,
                              &report.osName, &report.dawName })
        if (text->find ('\0') != std::string::npos)
        {
            logStorageProblem ("a report holds the character U+0000, which PostgreSQL text cannot hold");
            return {};
        }

    // The lease lives until store() returns, so pruneOldEvents() below still runs on the
    // connection used for the report.
    Lease lease (*this, problem);
    StoreResult result;
    if (lease.connection != nullptr)
    {
        result = storeOn (lease.connection, report, keys, nowMs, limitPerHour, problem);
        // A connection the server closed (a restart) fails at its first statement, before anything was
        // written: one more try on a new connection is safe.
        if (result.outcome == Outcome::failed && problem.rfind (connectionLost, 0) == 0)
        {
            // Only a failure marked with connectionLost is retried, and only once; any other
            // failure is reported as it is.
            lease.renew (problem);
            if (lease.connection != nullptr)
                result = storeOn (lease.connection, report, keys, nowMs, limitPerHour, problem);
        }
    }
    if (result.outcome == Outcome::failed)
        logStorageProblem ("storing a report: " + problem);
    else if (limitPerHour > 0)
        pruneOldEvents (lease.connection, nowMs);
    return result;
}

// Counting and inserting happen in one transaction under an advisory lock keyed on the sender, so
// two reports from the same sender cannot both pass the count. Every failure after BEGIN rolls
// back, so a rate event never stays without its report.
ReportStore::StoreResult PostgresReportStore::storeOn (PGconn* connection, const Report& report, const SenderKeys& keys,
                                                       std::int64_t nowMs, int limitPerHour, std::string& problem)
{
    // Only a failed BEGIN on a connection that is no longer OK is marked as lost: nothing has been
    // written yet, which is what makes store()'s retry harmless.
    if (! execute (connection, "BEGIN", {}, problem))
    {
        if (PQstatus (connection) != CONNECTION_OK)
            problem = connectionLost + problem;
        return {};
    }
    // ROLLBACK's own error goes to a scratch string, so problem keeps the first failure.
    auto rollback = [&] (Outcome outcome) {
        std::string ignored;
        execute (connection, "ROLLBACK", {}, ignored);
        return StoreResult { outcome, 0 };
    };

    const auto now = std::to_string (nowMs);
    if (limitPerHour > 0)
    {
        if (! execute (connection, "SELECT pg_advisory_xact_lock($1::bigint)", { std::to_string (keys.lockId) }, problem))
            return rollback (Outcome::failed);
        auto counted = execute (connection, "SELECT count(*) FROM rate_events WHERE sender_hash IN ($1, $2) AND received_ms > $3",
                                { keys.current, keys.previous, std::to_string (nowMs - rateWindowMs) }, problem);
        if (! counted)
            return rollback (Outcome::failed);
        // With limitPerHour 10, nine events in the window let this report through and ten refuse
        // it. Events under both the current and the previous sender key count, if newer than
        // rateWindowMs before now.
        if (std::atoll (PQgetvalue (counted.get(), 0, 0)) >= limitPerHour)
            return rollback (Outcome::rateLimited);
        if (! execute (connection, "INSERT INTO rate_events (sender_hash, received_ms) VALUES ($1, $2)",
                       { keys.current, now }, problem))
            return rollback (Outcome::failed);
    }

    auto inserted = execute (connection,
                             "INSERT INTO reports (received_at, received_ms, category, message, plugin_name, plugin_version, "
                             "os_name, daw_name) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
                             { isoTime (nowMs), now, report.category, report.message, report.pluginName,
                               report.pluginVersion, report.osName, report.dawName },
                             problem);
    if (! inserted)
        return rollback (Outcome::failed);
    const auto id = std::atoll (PQgetvalue (inserted.get(), 0, 0));
    // The id is read before COMMIT; if COMMIT fails the outcome is failed and the id is not
    // reported.
    if (! execute (connection, "COMMIT", {}, problem))
        return rollback (Outcome::failed); // unknown whether it was stored: not acknowledged
    return { Outcome::stored, id };
}

void PostgresReportStore::pruneOldEvents (PGconn* connection, std::int64_t nowMs)
{
    auto due = nextPruneMs.load();
    // compare_exchange lets only one thread claim each due time: two workers that read the same
    // due value race, one moves it a minute ahead and prunes, the other returns.
    if (connection == nullptr || nowMs < due || ! nextPruneMs.compare_exchange_strong (due, nowMs + pruneEveryMs))
        return;
    std::string problem;
    // Events at or before now minus rateWindowMs are exactly those the count no longer sees, since
    // it counts only later ones; the delete runs on its own, outside any transaction.
    if (! execute (connection, "DELETE FROM rate_events WHERE received_ms <= $1", { std::to_string (nowMs - rateWindowMs) }, problem))
        logStorageProblem ("removing old rate-limit entries: " + problem);
}

// -1 means no connection or a failed count; otherwise it counts with the same keys and window as
// the rate limit.
int PostgresReportStore::recentReports (const std::string& sender, std::int64_t nowMs)
{
    const auto keys = senderKeys (settings.clientHashKey, sender, nowMs);
    std::string problem;
    Lease lease (*this, problem);
    if (lease.connection == nullptr)
        return -1;
    auto counted = execute (lease.connection, "SELECT count(*) FROM rate_events WHERE sender_hash IN ($1, $2) AND received_ms > $3",
                            { keys.current, keys.previous, std::to_string (nowMs - rateWindowMs) }, problem);
    return counted ? std::atoi (PQgetvalue (counted.get(), 0, 0)) : -1;
}

std::string PostgresReportStore::healthProblem()
{
    std::string problem;
    Lease lease (*this, problem);
    if (lease.connection == nullptr)
    {
        logStorageProblem ("health check: " + problem);
        return "db_unreachable";
    }
    // A real write, as a report needs: fails on a read-only server (a standby), a full disk or lost tables.
    const auto now = std::to_string (std::chrono::duration_cast<std::chrono::milliseconds> (
                                         std::chrono::system_clock::now().time_since_epoch()).count());
    auto written = execute (lease.connection, "UPDATE health_probe SET checked_ms = $1 WHERE id = 1", { now }, problem);
    // Only a broken connection gets a fresh one and a second write; a server that refuses the
    // write (read-only, disk full) is reported without a retry.
    if (! written && PQstatus (lease.connection) != CONNECTION_OK)
    {
        lease.renew (problem);
        if (lease.connection != nullptr)
            written = execute (lease.connection, "UPDATE health_probe SET checked_ms = $1 WHERE id = 1", { now }, problem);
    }
    if (written)
        return {};
    logStorageProblem ("health check: " + problem);
    // After a failed renew lease.connection is null, and reasonFor() answers db_unreachable.
    return reasonFor (lease.connection, problem);
}

// Streams every report in id order to row inside one read-only repeatable-read transaction, so
// reports stored during the export are not seen halfway. The statement timeout is lifted for this
// transaction only. The query does not go through awaitAnswer(), so PQgetResult waits without a
// deadline.
void PostgresReportStore::forEachReport (const std::function<void (const std::string&)>& row)
{
    std::string problem;
    Lease lease (*this, problem);
    if (lease.connection == nullptr)
        throw std::runtime_error ("cannot reach the database: " + problem);
    auto* connection = lease.connection;
    if (! execute (connection, "BEGIN READ ONLY ISOLATION LEVEL REPEATABLE READ", {}, problem)
        || ! execute (connection, "SET LOCAL statement_timeout = 0", {}, problem))
        throw std::runtime_error ("database: " + problem);

    // One row at a time: an export of any size holds one report in memory.
    if (PQsendQuery (connection, "SELECT id, received_at, category, message, plugin_name, plugin_version, os_name, "
                                 "daw_name FROM reports ORDER BY id") == 0
        || PQsetSingleRowMode (connection) == 0)
        throw std::runtime_error ("database: " + firstLine (PQerrorMessage (connection)));

    std::string failure;
    // The loop ends on the null after the final zero-row PGRES_TUPLES_OK; any other status is a
    // failure whose message is kept while the remaining results are drained.
    while (Result result { PQgetResult (connection) })
    {
        const auto status = PQresultStatus (result.get());
        if (status == PGRES_SINGLE_TUPLE)
        {
            const Report report { PQgetvalue (result.get(), 0, 2), PQgetvalue (result.get(), 0, 3),
                                  PQgetvalue (result.get(), 0, 4), PQgetvalue (result.get(), 0, 5),
                                  PQgetvalue (result.get(), 0, 6), PQgetvalue (result.get(), 0, 7) };
            // Column 0 is the id and 1 the time text; 2 to 7 are category, message, plugin name
            // and version, OS and DAW name, given to Report in that order.
            row (reportRow (std::atoll (PQgetvalue (result.get(), 0, 0)), PQgetvalue (result.get(), 0, 1), report));
        }
        else if (status != PGRES_TUPLES_OK)
        {
            failure = firstLine (PQresultErrorMessage (result.get()));
        }
    }
    // COMMIT's outcome is not checked. If row() or a check above throws, the lease gives back a
    // connection still in its transaction, and giveBack() finishes it instead of pooling it.
    execute (connection, "COMMIT", {}, problem);
    if (! failure.empty())
        throw std::runtime_error ("the reports could not be read to their end: " + failure);
}
} // namespace kv3service

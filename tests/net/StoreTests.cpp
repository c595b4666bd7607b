// kv3-feedback-service's storage, through the real program: the same checks against a SQLite file and a
// throw-away PostgreSQL cluster, several service processes on one database (concurrent clients, the shared
// rate limit, a process killed mid-burst, the database stopped and started again), and SQLite files that
// are read-only, damaged, on a full disk or written by an earlier build.
#include "support/PostgresServer.h"

#include "Reply.h"
#include "ReportStore.h"
#include "testing/ServiceProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using nlohmann::json;
using kv3service::ServiceProcess;

// Every service process gets this as KV3_FEEDBACK_KEY, and outcomeOf checks reply signatures with
// it, so the two must stay the same; one test also checks that it never reaches the log.
const std::string testKey = "5e1f0c3a9b7d2e4f6a8c0b1d3e5f7a9c2b4d6e8f0a1c3e5b7d9f1a3c5e7b9d0f";
// Path of the service executable, set by the build. Every started process and every export runs
// this file.
const std::string serviceFile = KV3_FEEDBACK_SERVICE_FILE;

// A temporary directory that is created on construction and removed with its contents on
// destruction. The random number in its name keeps test runs that happen at the same time from
// sharing a directory.
struct Folder
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("kv3-store-tests-" + std::to_string (std::random_device()()));
    Folder() { std::filesystem::create_directories (path); }
    ~Folder()
    {
        // The error_code overload of remove_all keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    // Joins a name onto the folder and returns the text of the path. Subfolders named this way,
    // such as "data/", are not created here.
    std::string operator/ (const std::string& name) const { return (path / name).string(); }
};

// Every report has the same category, plug-in, system and host fields. Only the message differs,
// so stored rows are told apart by their message alone.
std::string reportBody (const std::string& message)
{
    return json { { "category", "bug" }, { "message", message }, { "plugin_name", "KV-3" },
                  { "plugin_version", "1.0.0" }, { "os_name", "Linux" }, { "daw_name", "Test" } }
        .dump();
}

/** The reply's message when its signature holds, "bad_signature" when not, "no_reply" without one. */
std::string outcomeOf (const httplib::Result& reply)
{
    // A failed connection or a timeout gives an empty result. It maps to "no_reply", which differs
    // from every word the service sends.
    if (! reply)
        return "no_reply";
    // Exceptions are off for this parse, so a malformed body becomes a discarded value. That value
    // is not an object and so counts as "bad_signature" instead of throwing.
    const auto body = json::parse (reply->body, nullptr, false);
    if (! body.is_object() || ! body.contains ("signature"))
        return "bad_signature";
    // The signed text is status, message and user joined by '|'. When there is no user field, the
    // last part is empty, giving for example "status|message|".
    const auto user = body.value ("user", "");
    const auto text = body["status"].get<std::string>() + "|" + body["message"].get<std::string>() + "|" + user;
    // On a match, the bare message is returned, so tests compare against words such as "received",
    // "rate_limited" or "db_error".
    return body["signature"] == kv3service::hmacSha256Hex (testKey, text) ? body["message"].get<std::string>() : "bad_signature";
}

// Each post uses a new client and so its own connection. The read timeout is long enough for a
// process that waits on its database, yet a stuck process still ends as "no_reply".
httplib::Result post (int port, const std::string& message)
{
    httplib::Client client ("127.0.0.1", port);
    client.set_connection_timeout (5, 0);
    client.set_read_timeout (15, 0);
    return client.Post ("/v1/kv3/feedback", reportBody (message), "application/json");
}

/** The health answer's status and message ("200 healthy", "503 disk_full", ...). */
std::string health (int port)
{
    // Like post, each call opens a fresh connection, so checks made one after another see the
    // service's current answer.
    httplib::Client client ("127.0.0.1", port);
    client.set_read_timeout (15, 0);
    const auto reply = client.Get ("/v1/health");
    if (! reply)
        return "no_reply";
    // a healthy reply says so; an unhealthy one names the store's reason for the operator
    const auto body = json::parse (reply->body);
    // If present, the reason takes precedence over the message.
    const auto& word = body.contains ("reason") ? body["reason"] : body["message"];
    // For example, status 503 with reason "disk_full" gives "503 disk_full".
    return std::to_string (reply->status) + " " + word.get<std::string>();
}

// The result of running an export command: its exit code (-1 until run), all of its output text,
// and the output lines that were JSON objects.
struct Export
{
    int code = -1;
    std::vector<json> rows;
    std::string text;
};

Export exportOf (const std::vector<std::string>& command)
{
    Export result;
    // Runs the command to completion, keeps its exit code and collects its output into text.
    result.code = kv3service::runCommand (command, result.text);
    std::istringstream lines (result.text);
    // Only lines starting with '{' become rows; other lines, such as an error message, stay only
    // in text. Each such line must be valid JSON, because this parse throws.
    for (std::string line; std::getline (lines, line);)
        if (! line.empty() && line[0] == '{')
            result.rows.push_back (json::parse (line));
    return result;
}

// The plain export of one database with the service's own export command and no further options.
Export exportOf (const std::string& database)
{
    return exportOf ({ serviceFile, "export", "--database", database });
}

// Returns the distinct messages and counts the repeats. For example, rows "a", "b", "a" give {a,
// b} with duplicates set to 1.
std::set<std::string> messagesOf (const Export& exported, size_t& duplicates)
{
    std::set<std::string> messages;
    duplicates = 0;
    for (const auto& row : exported.rows)
        duplicates += messages.insert (row["message"].get<std::string>()).second ? 0 : 1;
    return messages;
}

// Probes whether this process may make a private mount namespace by running `true` inside one.
// Tests that need a small or read-only file system skip when it fails.
bool mountNamespacesWork()
{
    std::string output;
    return kv3service::runCommand ({ "/usr/bin/env", "unshare", "--mount", "true" }, output) == 0;
}

//==============================================================================
enum class Kind { sqlite, postgresql };

/** One database of either kind and the service processes that share it. */
class Store : public testing::TestWithParam<Kind>
{
protected:
    // Holds the SQLite file for that kind. PostgreSQL tests use it only for side files such as a
    // password file.
    Folder folder;
    // A file path for SQLite, or a connection address from the shared server for PostgreSQL. It is
    // passed as --database to every process and export.
    std::string database;
    // Owns every process the test starts; they live until the fixture is destroyed. The vector
    // holds unique_ptrs, so references returned by start stay valid as more processes are added.
    std::vector<std::unique_ptr<ServiceProcess>> services;
    // The shared PostgreSQL server; it stays null in SQLite runs.
    kv3test::PostgresServer* postgres = nullptr;

    void SetUp() override
    {
        if (GetParam() == Kind::sqlite)
        {
            // The data subfolder is not created by the test.
            database = folder / "data/feedback.sqlite3";
            return;
        }
        // The cluster is shared, but each test calls newDatabase, so rows never carry over from
        // one test to the next.
        postgres = kv3test::PostgresServer::shared();
        ASSERT_NE (postgres, nullptr);
        database = postgres->newDatabase();
    }

    // Starts one process with the given extra arguments, waits until it is ready, and returns it.
    ServiceProcess& start (std::vector<std::string> extra = {})
    {
        startTogether (1, extra);
        return *services.back();
    }

    /** Several processes started at the same moment, as after a deployment: they set up one new database. */
    void startTogether (int count, std::vector<std::string> extra)
    {
        // Port 0 lets the process take any free port; tests read the real one through port().
        std::vector<std::string> arguments { "--port", "0", "--database", database };
        arguments.insert (arguments.end(), extra.begin(), extra.end());
        // All count processes are launched before any is waited on, so they set up the database at
        // the same time. The wait loop covers only those added by this call.
        const auto first = services.size();
        for (int i = 0; i < count; ++i)
            services.push_back (std::make_unique<ServiceProcess> (serviceFile, arguments,
                                                                  std::vector<std::string> { "KV3_FEEDBACK_KEY=" + testKey }));
        for (auto i = first; i < services.size(); ++i)
            EXPECT_TRUE (services[i]->waitUntilReady()) << services[i]->errorOutput();
    }

    /** Everything the database holds, as text, to look for what must not be there. */
    std::string rawContents()
    {
        // Every row of both tables as text, joined by spaces. coalesce turns an empty table into
        // '' because NULL joined with || would blank the whole result.
        if (GetParam() == Kind::postgresql)
            return postgres->query (database, "SELECT (SELECT coalesce(string_agg(r::text, ' '), '') FROM reports r) || "
                                              "(SELECT coalesce(string_agg(e::text, ' '), '') FROM rate_events e)");
        std::string all;
        // The main file plus its -wal file, since recent writes may still be in the write-ahead
        // log. A file that is missing reads as empty.
        for (const auto* suffix : { "", "-wal" })
        {
            std::ifstream file (database + suffix, std::ios::binary);
            all += std::string (std::istreambuf_iterator<char> (file), {});
        }
        return all;
    }

    /** Sets the stored schema version, as a later build would have left it. */
    void setSchemaVersion (int version)
    {
        // PostgreSQL keeps the version in the kv3_schema table; the query is expected to give back
        // empty text.
        if (GetParam() == Kind::postgresql)
        {
            EXPECT_EQ (postgres->query (database, "UPDATE kv3_schema SET version = " + std::to_string (version)), "");
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ (sqlite3_exec (db, ("PRAGMA user_version = " + std::to_string (version)).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
    }

    /** Makes every insert of a report fail inside the database, with a cause the log must show. */
    void refuseInserts (bool refuse)
    {
        // Turning refusal off drops only the trigger and leaves the function in place, so calls
        // must alternate, true then false; a second CREATE FUNCTION would fail.
        if (GetParam() == Kind::postgresql)
        {
            const auto sql = refuse ? "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$ "
                                      "LANGUAGE plpgsql; CREATE TRIGGER refuse BEFORE INSERT ON reports FOR EACH ROW EXECUTE FUNCTION refuse()"
                                    : "DROP TRIGGER refuse ON reports";
            EXPECT_EQ (postgres->query (database, sql), "");
            return;
        }
        // RAISE(ABORT) in a BEFORE INSERT trigger aborts the insert with the given text, which the
        // service's log is later searched for.
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (database.c_str(), &db), SQLITE_OK);
        const auto sql = refuse ? "CREATE TRIGGER refuse BEFORE INSERT ON reports BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"
                                : "DROP TRIGGER refuse";
        EXPECT_EQ (sqlite3_exec (db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close (db);
    }
};

// Names each instance in the test output, for example
// Store.KeepsReportsAcrossARestartAndNoAddressAnywhere/SQLite.
std::string kindName (const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
}

// Three posts from one address, under a limit of 5, so none is rate limited. The second message
// holds UTF-8 bytes, quotes and SQL text, and must come back unchanged.
TEST_P (Store, KeepsReportsAcrossARestartAndNoAddressAnywhere)
{
    auto& first = start ({ "--rate-limit", "5" });
    EXPECT_EQ (health (first.port()), "200 healthy");
    EXPECT_EQ (outcomeOf (post (first.port(), "first")), "received");
    EXPECT_EQ (outcomeOf (post (first.port(), "second \xe2\x80\x94 with 'quotes'; DROP TABLE reports")), "received");
    // stop() returns the process's exit code; 0 means it shut down cleanly.
    EXPECT_EQ (first.stop(), 0);

    // A new process on the same database must see the two earlier rows; the export below expects
    // all three, in order.
    auto& second = start ({ "--rate-limit", "5" });
    EXPECT_EQ (outcomeOf (post (second.port(), "third")), "received");

    const auto exported = exportOf (database);
    EXPECT_EQ (exported.code, 0) << exported.text;
    ASSERT_EQ (exported.rows.size(), 3u) << exported.text;
    EXPECT_EQ (exported.rows[1]["message"], "second \xe2\x80\x94 with 'quotes'; DROP TABLE reports");
    EXPECT_EQ (exported.rows[2]["message"], "third");
    // Ids rise with each insert across the restart.
    EXPECT_LT (exported.rows[0]["id"].get<long long>(), exported.rows[2]["id"].get<long long>());
    for (const auto* name : { "received_at", "category", "plugin_name", "plugin_version", "os_name", "daw_name" })
        EXPECT_TRUE (exported.rows[0].contains (name)) << name;
    // Neither the client's address nor a sender field appears in the export.
    EXPECT_THAT (exported.text, testing::Not (testing::HasSubstr ("127.0.0.1")));
    EXPECT_THAT (exported.text, testing::Not (testing::HasSubstr ("sender")));
    EXPECT_THAT (rawContents(), testing::Not (testing::HasSubstr ("127.0.0.1"))) << "the address is stored hashed only";
}

// Six threads make three attempts each, 18 in all, from one address spread over three processes.
// Exactly 4 may be received, so the count must be shared through the database rather than kept per
// process.
TEST_P (Store, RateLimitsASenderAcrossThreeProcessesStartedTogether)
{
    constexpr int limit = 4, threads = 6, attemptsEach = 3;
    startTogether (3, { "--rate-limit", std::to_string (limit) });
    ASSERT_EQ (services.size(), 3u);

    // Threads spin on this flag until all are created, so their posts overlap as much as possible.
    std::atomic<bool> go { false };
    std::mutex outcomesMutex;
    std::map<std::string, int> outcomes;
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t)
        clients.emplace_back ([&, t] {
            while (! go)
                std::this_thread::yield();
            for (int i = 0; i < attemptsEach; ++i)
            {
                // (t + i) % 3 rotates each thread through the processes; thread 1, for example,
                // uses 1, 2, then 0.
                const auto port = services[static_cast<size_t> ((t + i) % 3)]->port();
                const auto outcome = outcomeOf (post (port, "burst " + std::to_string (t) + "-" + std::to_string (i)));
                const std::lock_guard<std::mutex> lock (outcomesMutex);
                ++outcomes[outcome];
            }
        });
    go = true;
    for (auto& client : clients)
        client.join();

    EXPECT_EQ (outcomes["received"], limit);
    // 18 attempts minus the 4 received leaves 14 that must be refused.
    EXPECT_EQ (outcomes["rate_limited"], threads * attemptsEach - limit);
    EXPECT_EQ (exportOf (database).rows.size(), static_cast<size_t> (limit));
}

TEST_P (Store, ConcurrentClientsSplitOverTwoProcessesAreStoredExactlyOnce)
{
    constexpr int threads = 6, each = 15;
    // This test expects every post to be received, so a rate limit of 0 must mean no limit.
    start ({ "--rate-limit", "0" });
    start ({ "--rate-limit", "0" });

    std::atomic<int> accepted { 0 };
    std::vector<std::thread> clients;
    // 6 threads with 15 posts each make 90 unique messages. Even-numbered threads post to the
    // first process and odd-numbered ones to the second.
    for (int t = 0; t < threads; ++t)
        clients.emplace_back ([&, t] {
            for (int i = 0; i < each; ++i)
                if (outcomeOf (post (services[static_cast<size_t> (t % 2)]->port(), "c" + std::to_string (t) + "-" + std::to_string (i))) == "received")
                    ++accepted;
        });
    for (auto& client : clients)
        client.join();

    size_t duplicates = 0;
    const auto messages = messagesOf (exportOf (database), duplicates);
    EXPECT_EQ (accepted.load(), threads * each);
    // All 90 must be stored, each exactly once, with none lost or doubled by the two processes
    // writing at once.
    EXPECT_EQ (messages.size(), static_cast<size_t> (threads * each));
    EXPECT_EQ (duplicates, 0u);
}

TEST_P (Store, AStorageFailureIsASignedDbErrorWhoseCauseIsLogged)
{
    auto& service = start();
    ASSERT_EQ (outcomeOf (post (service.port(), "before")), "received");
    // The trigger is added while the process runs, so only inserts from now on fail inside the
    // database.
    refuseInserts (true);
    const auto reply = post (service.port(), "secret words of the user");
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->status, 503);
    EXPECT_EQ (outcomeOf (reply), "db_error");

    // Once the trigger is dropped, the same process must store again without a restart.
    refuseInserts (false);
    EXPECT_EQ (outcomeOf (post (service.port(), "after")), "received");
    EXPECT_EQ (service.stop(), 0);
    const auto log = service.errorOutput();
    // The log must carry the database's own error text but neither the refused report's message
    // nor the key.
    EXPECT_THAT (log, testing::HasSubstr ("refused by the test"));
    EXPECT_THAT (log, testing::Not (testing::HasSubstr ("secret words")));
    EXPECT_THAT (log, testing::Not (testing::HasSubstr (testKey)));
    // Only "before" and "after" are stored; the refused report leaves no row.
    EXPECT_EQ (exportOf (database).rows.size(), 2u);
}

TEST_P (Store, RefusesADatabaseOfANewerSchemaWithOneLine)
{
    // One clean start and stop creates the schema at the current version, which is then
    // overwritten with 99.
    EXPECT_EQ (start().stop(), 0);
    setSchemaVersion (99);

    std::string output;
    EXPECT_EQ (kv3service::runCommand ({ serviceFile, "serve", "--port", "0", "--database", database }, output,
                                       { "KV3_FEEDBACK_KEY=" + testKey }), 1);
    EXPECT_THAT (output, testing::HasSubstr ("schema version 99"));
    // The refusal must be a single line of output.
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;

    const auto exported = exportOf (database);
    // Export refuses the same database and names the version too.
    EXPECT_NE (exported.code, 0);
    EXPECT_THAT (exported.text, testing::HasSubstr ("schema version 99"));
}

// Each Store test runs twice, once per kind of database.
INSTANTIATE_TEST_SUITE_P (BothStores, Store, testing::Values (Kind::sqlite, Kind::postgresql), kindName);

//==============================================================================
class Postgres : public Store
{
};

TEST_P (Postgres, KillingOneOfThreeProcessesMidBurstLosesNothingAcknowledged)
{
    for (int i = 0; i < 3; ++i)
        start ({ "--rate-limit", "0" });

    std::atomic<bool> killed { false };
    std::atomic<int> servedAfterKill { 0 };
    std::mutex acknowledgedMutex;
    std::set<std::string> acknowledged;
    std::vector<std::thread> clients;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1200);
    for (int t = 0; t < 6; ++t)
        clients.emplace_back ([&, t] {
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
            {
                const auto message = "k" + std::to_string (t) + "-" + std::to_string (i);
                // The flag is read before the post, so only posts begun after the kill are
                // counted; a received reply for one of those can come only from processes 1 or 2.
                const bool after = killed;
                if (outcomeOf (post (services[static_cast<size_t> (t % 3)]->port(), message)) != "received")
                    continue;
                servedAfterKill += after ? 1 : 0;
                const std::lock_guard<std::mutex> lock (acknowledgedMutex);
                acknowledged.insert (message);
            }
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    // SIGKILL gives the process no chance to finish anything; it is not stopped again later.
    kill (services[0]->pid(), SIGKILL);
    killed = true;
    for (auto& client : clients)
        client.join();

    EXPECT_GT (servedAfterKill.load(), 0) << "the other processes keep serving";
    // The surviving processes are stopped before the export so that nothing is still writing.
    EXPECT_EQ (services[1]->stop(), 0);
    EXPECT_EQ (services[2]->stop(), 0);
    size_t duplicates = 0;
    const auto stored = messagesOf (exportOf (database), duplicates);
    EXPECT_EQ (duplicates, 0u);
    for (const auto& message : acknowledged)
        EXPECT_EQ (stored.count (message), 1u) << "acknowledged but lost: " << message;
}

TEST_P (Postgres, TheDatabaseStoppedAndStartedAgainGivesDbErrorsThenServesAgain)
{
    auto& one = start();
    auto& two = start();
    for (auto* service : { &one, &two })
        ASSERT_EQ (outcomeOf (post (service->port(), "before " + std::to_string (service->port()))), "received");

    // A restart between two reports: the connections the processes hold are dead, and nobody sees it.
    ASSERT_TRUE (postgres->stop()) << postgres->failure();
    // The first post to each process after the restart must be received, so each process has to
    // replace its dead connection without returning an error.
    ASSERT_TRUE (postgres->start()) << postgres->failure();
    for (auto* service : { &one, &two })
        EXPECT_EQ (outcomeOf (post (service->port(), "across " + std::to_string (service->port()))), "received");

    // The database stays down for the checks below.
    ASSERT_TRUE (postgres->stop()) << postgres->failure();
    for (auto* service : { &one, &two })
    {
        const auto reply = post (service->port(), "while down");
        // Each post must get an answer within the read timeout, a signed 503 "db_error", and
        // health must name the unreachable database.
        ASSERT_TRUE (reply) << "answered, not stuck";
        EXPECT_EQ (reply->status, 503);
        EXPECT_EQ (outcomeOf (reply), "db_error");
        EXPECT_EQ (health (service->port()), "503 db_unreachable");
    }

    // After the database returns, both posts and health recover in the same processes.
    ASSERT_TRUE (postgres->start()) << postgres->failure();
    for (auto* service : { &one, &two })
    {
        EXPECT_EQ (outcomeOf (post (service->port(), "after " + std::to_string (service->port()))), "received");
        EXPECT_EQ (health (service->port()), "200 healthy");
    }
    EXPECT_EQ (one.stop(), 0);
    // The outage shows in the log as a storage failure.
    EXPECT_THAT (one.errorOutput(), testing::HasSubstr ("storage failed"));
    // Six rows: "before", "across" and "after" for each of the two processes. No "while down"
    // report is stored.
    EXPECT_EQ (exportOf (database).rows.size(), 6u);
}

TEST_P (Postgres, RefusesAnAddressWithAPasswordWithoutShowingIt)
{
    std::string output;
    auto withPassword = database;
    // Replaces the 9 characters of "postgres@" with a user and password. Both serve and export
    // must exit 1, say a password is involved, and never print it.
    withPassword.replace (withPassword.find ("postgres@"), 9, "postgres:hunter2@");
    for (const auto* command : { "serve", "export" })
    {
        EXPECT_EQ (kv3service::runCommand ({ serviceFile, command, "--database", withPassword }, output,
                                           { "KV3_FEEDBACK_KEY=" + testKey }), 1);
        EXPECT_THAT (output, testing::HasSubstr ("password"));
        EXPECT_THAT (output, testing::Not (testing::HasSubstr ("hunter2")));
    }
}

TEST_P (Postgres, TakesThePasswordFromAFileOrTheEnvironmentOnly)
{
    const std::string user = kv3test::PostgresServer::passwordUser;
    // Cuts out the text between "@/" and "?", which is the database's name in the address.
    const auto name = database.substr (database.find ("@/") + 2, database.find ('?') - database.find ("@/") - 2);
    // The result is not checked.
    postgres->query (database, "CREATE ROLE " + user + " LOGIN PASSWORD 'kept in a file'"); // may exist already
    // Making the role the owner lets it use the test's database.
    ASSERT_EQ (postgres->query (database, "ALTER DATABASE " + name + " OWNER TO " + user), "");
    // From here on the address names the password role and carries no password.
    database.replace (database.find ("postgres@"), 9, user + "@");
    const auto passwordFile = folder / "database-password";
    std::ofstream (passwordFile) << "kept in a file\n";

    std::string output;
    // With no password given and PGPASSFILE pointing at a file that does not exist, the server
    // cannot be logged into, and serve must exit 1 with this line.
    EXPECT_EQ (kv3service::runCommand ({ serviceFile, "serve", "--port", "0", "--database", database }, output,
                                       { "KV3_FEEDBACK_KEY=" + testKey, "PGPASSFILE=" + folder / "none" }), 1);
    EXPECT_THAT (output, testing::HasSubstr ("cannot reach the database"));

    // Both serve and export take the same --database-password-file option.
    auto& fromFile = start ({ "--database-password-file", passwordFile });
    EXPECT_EQ (outcomeOf (post (fromFile.port(), "password from a file")), "received");
    const auto exported = exportOf ({ serviceFile, "export", "--database", database, "--database-password-file", passwordFile });
    EXPECT_EQ (exported.rows.size(), 1u) << exported.text;

    // The third source is the PGPASSWORD environment variable. start passes only the key as
    // environment, so the process is built here directly.
    services.push_back (std::make_unique<ServiceProcess> (serviceFile, std::vector<std::string> { "--port", "0", "--database", database },
                                                          std::vector<std::string> { "KV3_FEEDBACK_KEY=" + testKey, "PGPASSWORD=kept in a file" }));
    ASSERT_TRUE (services.back()->waitUntilReady()) << services.back()->errorOutput();
    EXPECT_EQ (outcomeOf (post (services.back()->port(), "password from the environment")), "received");
}

TEST_P (Postgres, RefusesTextItCannotHoldInsteadOfCuttingIt)
{
    auto& service = start();
    // 12 bytes: "before", a NUL byte, then "after". PostgreSQL text cannot hold a NUL, so the
    // whole report must be refused with db_error rather than stored up to the NUL.
    const auto reply = post (service.port(), std::string ("before\0after", 12));
    EXPECT_EQ (outcomeOf (reply), "db_error");
    EXPECT_EQ (exportOf (database).rows.size(), 0u) << "no shortened copy is stored";
}

// Postgres-only tests run once, with the postgresql parameter.
INSTANTIATE_TEST_SUITE_P (Only, Postgres, testing::Values (Kind::postgresql), kindName);

//==============================================================================
TEST (SenderKeys, RotateDailyButTheRateWindowSeesAcrossMidnight)
{
    // One day in milliseconds, 86,400,000.
    constexpr std::int64_t day = 24 * 3600 * 1000;
    // One minute before the end of day 20000 counted from the epoch; the second call below is two
    // minutes later, one minute into the next day.
    const std::int64_t lateEvening = 20000 * day + day - 60 * 1000;
    const auto before = kv3service::senderKeys (testKey, "203.0.113.9", lateEvening);
    const auto after = kv3service::senderKeys (testKey, "203.0.113.9", lateEvening + 2 * 60 * 1000);

    EXPECT_NE (before.current, after.current) << "a new key each day";
    EXPECT_EQ (before.current, after.previous) << "the last hour of yesterday still counts";
    EXPECT_EQ (before.lockId, after.lockId) << "one lock per sender, whatever the day";
    // Both a different address and a different key must change the derived key, and the address
    // must not appear in it.
    EXPECT_NE (before.current, kv3service::senderKeys (testKey, "203.0.113.10", lateEvening).current);
    EXPECT_NE (before.current, kv3service::senderKeys ("another key", "203.0.113.9", lateEvening).current);
    EXPECT_THAT (before.current, testing::Not (testing::HasSubstr ("203.0.113")));
}

//==============================================================================
/** SQLite files in the states an operator's bad day leaves them. */
class SqliteFile : public testing::Test
{
protected:
    Folder folder;
    // The file sits directly in the folder, so no subfolder is involved.
    std::string database = folder / "feedback.sqlite3";

    /** A database the service made, holding count reports. */
    void makeDatabase (int count)
    {
        // The service creates the schema and is stopped. Then rows go in directly through SQLite,
        // each with over 200 characters of message, so 2000 rows span many pages.
        ServiceProcess service (serviceFile, { "--port", "0", "--database", database }, { "KV3_FEEDBACK_KEY=" + testKey });
        ASSERT_TRUE (service.waitUntilReady()) << service.errorOutput();
        ASSERT_EQ (service.stop(), 0);
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (database.c_str(), &db), SQLITE_OK);
        // One transaction around all inserts instead of one commit for each row.
        sqlite3_exec (db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i)
        {
            const auto sql = "INSERT INTO reports (received_at, received_ms, category, message, plugin_name, plugin_version, "
                             "os_name, daw_name) VALUES ('2026-01-01T00:00:00.000Z', 0, 'bug', 'report " + std::to_string (i)
                             + " " + std::string (200, 'x') + "', 'KV-3', '1.0.0', 'Linux', 'Test')";
            ASSERT_EQ (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
        ASSERT_EQ (sqlite3_close (db), SQLITE_OK);
    }

    /** Overwrites a few pages in the middle of the file, as a failing disk would. */
    void damagePages()
    {
        std::fstream file (database, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg (0, std::ios::end);
        const auto size = static_cast<long> (file.tellg());
        // Starts at the middle 4096-byte page and overwrites three pages from byte 8 on. For a 1
        // MiB file that is pages 128, 129 and 130.
        for (long page = size / 4096 / 2; page < size / 4096 / 2 + 3; ++page)
        {
            file.seekp (page * 4096 + 8);
            file << std::string (4000, '\x5a');
        }
    }

    // Runs serve to completion, optionally under a wrapper command given as the prefix, and
    // returns its exit code.
    int serveOnce (const std::vector<std::string>& prefix, std::string& output)
    {
        auto command = prefix;
        command.insert (command.end(), { serviceFile, "serve", "--port", "0", "--database", database });
        return kv3service::runCommand (command, output, { "KV3_FEEDBACK_KEY=" + testKey });
    }
};

TEST_F (SqliteFile, ServeRefusesADamagedOrForeignFileAndExportNamesTheDamage)
{
    makeDatabase (2000);
    damagePages();
    std::string output;
    EXPECT_EQ (serveOnce ({}, output), 1);
    EXPECT_THAT (output, testing::HasSubstr ("is damaged"));
    // The refusal must be one line of output, not a stream of errors.
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;

    const auto exported = exportOf (database);
    // Export must fail rather than print the rows it could read as though they were all of them.
    EXPECT_NE (exported.code, 0) << "exported " << exported.rows.size() << " rows as if complete";
    EXPECT_THAT (exported.text, testing::HasSubstr ("is damaged"));

    // Replaces the file with 8192 bytes of plain text, which serve must also call damaged.
    std::ofstream (database, std::ios::trunc) << std::string (8192, 'n'); // not a database at all
    EXPECT_EQ (serveOnce ({}, output), 1);
    EXPECT_THAT (output, testing::HasSubstr ("is damaged"));
}

TEST_F (SqliteFile, ServeRefusesAReadOnlyDatabase)
{
    makeDatabase (3);
    std::vector<std::string> prefix;
    if (geteuid() == 0) // root writes through file permissions: the folder is made read-only by a mount instead
    {
        if (! mountNamespacesWork())
            GTEST_SKIP() << "runs as root without a private mount namespace";
        // In its own mount namespace, the folder is bind-mounted onto itself and then remounted
        // read-only before the service is run. $0 is the folder and "$@" is the serve command.
        prefix = { "/usr/bin/env", "unshare", "--mount", "sh", "-c",
                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", folder.path.string() };
    }
    else
    {
        // For any other user, removing write permission from the file is enough.
        std::filesystem::permissions (database, std::filesystem::perms::owner_read);
    }
    std::string output;
    EXPECT_EQ (serveOnce (prefix, output), 1);
    EXPECT_THAT (output, testing::HasSubstr ("read-only"));
    EXPECT_EQ (std::count (output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F (SqliteFile, ExportWorksOnAFullDiskMountedReadOnly)
{
    if (! mountNamespacesWork())
        GTEST_SKIP() << "needs a private mount namespace for a small file system";
    makeDatabase (50);
    const auto disk = folder / "disk";
    std::filesystem::create_directories (disk);
    // $0 is the small disk, $1 the database and $2 the service. The database is copied onto a 512
    // KiB tmpfs, zeros fill the rest, and the tmpfs is remounted read-only. Export must still read
    // all 50 rows.
    const auto exported = exportOf (
        { "/usr/bin/env", "unshare", "--mount", "sh", "-c",
          "mount -t tmpfs -o size=512k kv3-test \"$0\" && cp \"$1\" \"$0/db\" && { cat /dev/zero > \"$0/filler\" 2>/dev/null; "
          "mount -o remount,ro \"$0\"; } && exec \"$2\" export --database \"$0/db\"",
          disk, database, serviceFile });
    EXPECT_EQ (exported.code, 0) << exported.text;
    EXPECT_EQ (exported.rows.size(), 50u) << exported.text;
}

TEST_F (SqliteFile, HealthTellsOfAFullDiskUntilSpaceComesBack)
{
    if (! mountNamespacesWork())
        GTEST_SKIP() << "needs a private mount namespace for a small file system";
    const auto disk = folder / "disk";
    std::filesystem::create_directories (disk);
    const auto wrapper = folder / "serve-on-small-disk";
    // Writes a script that runs the service in its own mount namespace with a 2 MiB tmpfs over the
    // disk folder, passing on the script's own arguments.
    std::ofstream (wrapper) << "#!/bin/sh\nexec unshare --mount sh -c 'mount -t tmpfs -o size=2m kv3-test \"$0\" && exec \"$@\"' '"
                            << disk << "' '" << serviceFile << "' \"$@\"\n";
    // owner_all makes the script executable.
    std::filesystem::permissions (wrapper, std::filesystem::perms::owner_all);

    // The database lives on the 2 MiB disk, which exists only inside the service's namespace.
    ServiceProcess service (wrapper, { "--port", "0", "--database", disk + "/feedback.sqlite3" }, { "KV3_FEEDBACK_KEY=" + testKey });
    ASSERT_TRUE (service.waitUntilReady()) << service.errorOutput();
    EXPECT_EQ (health (service.port()), "200 healthy");
    ASSERT_EQ (outcomeOf (post (service.port(), "before")), "received");

    // The service's own view of the folder: the small disk lives in its mount namespace only.
    const auto filler = "/proc/" + std::to_string (service.pid()) + "/root" + disk + "/filler";
    {
        // Writes up to 64 blocks of 64 KiB, 4 MiB in all, stopping at the first failed write, so
        // the 2 MiB disk ends up full.
        std::ofstream fill (filler, std::ios::binary);
        const std::string block (64 * 1024, '\0');
        for (int i = 0; i < 64 && fill.write (block.data(), static_cast<std::streamsize> (block.size())); ++i)
            fill.flush();
    }
    EXPECT_EQ (health (service.port()), "503 disk_full");

    // nsenter joins the service's mount namespace, so export reads the same file on the full disk
    // while the service keeps running.
    const auto exported = exportOf ({ "/usr/bin/env", "nsenter", "-t", std::to_string (service.pid()), "-m", serviceFile,
                                      "export", "--database", disk + "/feedback.sqlite3" });
    EXPECT_EQ (exported.code, 0) << exported.text;
    EXPECT_EQ (exported.rows.size(), 1u) << "export reads on the full disk while the service runs";

    // Removing the filler frees the space; health and posting must recover without a restart.
    std::filesystem::remove (filler);
    EXPECT_EQ (health (service.port()), "200 healthy");
    EXPECT_EQ (outcomeOf (post (service.port(), "after")), "received");
}

TEST_F (SqliteFile, ADatabaseOfAnEarlierBuildOpensAndForgetsItsAddresses)
{
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (database.c_str(), &db), SQLITE_OK);
    // The older schema stores the sender's address in plain text and indexes by it; the one
    // existing row has id 7.
    ASSERT_EQ (sqlite3_exec (db, R"sql(
        PRAGMA journal_mode=WAL;
        CREATE TABLE reports (id INTEGER PRIMARY KEY, received_at TEXT NOT NULL, received_ms INTEGER NOT NULL,
            sender TEXT NOT NULL, category TEXT NOT NULL, message TEXT NOT NULL, plugin_name TEXT NOT NULL,
            plugin_version TEXT NOT NULL, os_name TEXT NOT NULL, daw_name TEXT NOT NULL);
        CREATE INDEX reports_by_sender ON reports (sender, received_ms);
        INSERT INTO reports VALUES (7, '2026-01-01T00:00:00.000Z', 0, '198.51.100.77', 'bug', 'old one', 'KV-3', '0.9', 'Linux', 'Old');
        )sql", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (db);

    ServiceProcess service (serviceFile, { "--port", "0", "--database", database }, { "KV3_FEEDBACK_KEY=" + testKey });
    ASSERT_TRUE (service.waitUntilReady()) << service.errorOutput();
    EXPECT_EQ (outcomeOf (post (service.port(), "new one")), "received");
    EXPECT_EQ (service.stop(), 0);

    // After the service has opened and written to the file, both rows are present, the old id is
    // kept, and the old address is gone from the raw file.
    const auto exported = exportOf (database);
    ASSERT_EQ (exported.rows.size(), 2u) << exported.text;
    EXPECT_EQ (exported.rows[0]["id"], 7);
    EXPECT_EQ (exported.rows[0]["message"], "old one");
    EXPECT_EQ (exported.rows[1]["message"], "new one");
    // Reads the main file only; the service has already been stopped.
    std::ifstream file (database, std::ios::binary);
    EXPECT_THAT (std::string (std::istreambuf_iterator<char> (file), {}), testing::Not (testing::HasSubstr ("198.51.100.77")));
}
} // namespace

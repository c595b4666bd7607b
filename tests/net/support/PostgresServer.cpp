/*
 * Runs a private PostgreSQL cluster for a test executable and hands tests new databases in it.
 * shared() builds one PostgresServer on first call, and create() finds the newest installed
 * server, picks the user to run it as, makes a short temporary folder, runs initdb, puts a
 * password rule for passwordUser at the top of pg_hba.conf, where it matches before the trust
 * rules, and starts the server on a socket inside that folder. Every server program goes through
 * run(), which optionally switches user and enters the folder first. A gtest environment holds the
 * server only after create() succeeded and removes the cluster when the test program ends.
 */
#include "PostgresServer.h"

#include "testing/ServiceProcess.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kv3test
{
namespace
{
constexpr const char* port = "5432"; // only names the socket file in the private folder

/** The newest installed server's programs (Debian keeps each major version apart). */
std::string serverBinaries()
{
    std::string newest;
    std::error_code ignored;
    // Directories are compared as strings, so of 15 and 16 the path ending in 16 wins; a missing
    // folder leaves the loop empty and sets only ignored.
    for (const auto& entry : std::filesystem::directory_iterator ("/usr/lib/postgresql", ignored))
        if (std::filesystem::exists (entry.path() / "bin" / "initdb") && entry.path().string() > newest)
            newest = entry.path().string();
    // An empty result makes create() report that no server is installed.
    return newest.empty() ? std::string() : newest + "/bin/";
}

/** The user the server runs as when the tests run as root: postgres, made as a system user if missing. */
std::string serverUser (std::string& output)
{
    // Not root: the programs run as the current user, shown by the empty name.
    if (geteuid() != 0)
        return {};
    if (getpwnam ("postgres") == nullptr)
        kv3service::runCommand ({ "/usr/bin/env", "useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                  "postgres" }, output);
    // Empty when the user still does not exist; output then holds what useradd printed.
    return getpwnam ("postgres") != nullptr ? "postgres" : std::string();
}
} // namespace

class PostgresEnvironment : public testing::Environment
{
public:
    static PostgresServer*& instance()
    {
        // Null until a cluster has started, so TearDown removes only a running one.
        static PostgresServer* server = nullptr;
        return server;
    }

    void TearDown() override
    {
        if (instance() != nullptr)
            instance()->remove();
    }
};

namespace
{
// Registered during static initialisation; gtest owns the environment and calls its TearDown after
// all tests.
[[maybe_unused]] auto* const environment = testing::AddGlobalTestEnvironment (new PostgresEnvironment);
}

PostgresServer* PostgresServer::shared()
{
    static std::unique_ptr<PostgresServer> server;
    // Built once per program; a failed create() is not retried, so every later call reports the
    // same problem.
    if (server == nullptr)
    {
        server = std::make_unique<PostgresServer>();
        if (server->create())
            PostgresEnvironment::instance() = server.get();
    }
    if (PostgresEnvironment::instance() == nullptr)
    {
        // A non-fatal failure: the test goes on unless it stops on the null result.
        ADD_FAILURE() << "PostgreSQL could not start: " << server->problem;
        return nullptr;
    }
    return server.get();
}

bool PostgresServer::run (std::initializer_list<std::string> command)
{
    // As root, pg_ctl becomes env runuser -u postgres -- sh -c 'cd "$0" && exec "$@"' <folder>
    // pg_ctl …; the shell takes the folder as $0 and the command as its arguments, and exec makes
    // the command's exit code the result.
    std::vector<std::string> full { "/usr/bin/env" };
    if (! runAs.empty())
        full.insert (full.end(), { "runuser", "-u", runAs, "--" });
    // From the cluster's folder: the server's programs stop when the user cannot see the current folder.
    full.insert (full.end(), { "sh", "-c", "cd \"$0\" && exec \"$@\"", folder });
    full.insert (full.end(), command.begin(), command.end());
    std::string output;
    if (kv3service::runCommand (full, output) == 0)
        return true;
    // Only a failure stores output, so problem holds the text of the last failed command.
    problem = output;
    return false;
}

bool PostgresServer::create()
{
    binaries = serverBinaries();
    if (binaries.empty())
    {
        problem = "no PostgreSQL server installed (the postgresql package)";
        return false;
    }
    std::string output;
    runAs = serverUser (output);
    // Root without a postgres user cannot go on, since initdb refuses to run as root.
    if (geteuid() == 0 && runAs.empty())
    {
        problem = "no postgres user and none could be made: " + output;
        return false;
    }

    char name[] = "/tmp/kv3-pg-XXXXXX"; // short: the socket's path must fit in 107 bytes
    // mkdtemp replaces the six X characters in name and makes the folder with owner-only access.
    if (mkdtemp (name) == nullptr)
    {
        problem = "no temporary folder";
        return false;
    }
    folder = name;
    if (! runAs.empty())
    {
        const auto* user = getpwnam (runAs.c_str());
        // The server's user must own the folder, as the data directory and the socket are made
        // inside it; a failed chown is noted but create() goes on.
        if (chown (folder.c_str(), user->pw_uid, user->pw_gid) != 0)
            problem = "cannot hand the folder to " + runAs;
    }
    // Every user is trusted on the private socket, but for one that must give its password.
    return run ({ binaries + "initdb", "-D", folder + "/data", "-A", "trust", "-U", "postgres", "--no-sync", "-E", "UTF8" })
           && run ({ "sed", "-i", std::string ("1i local all ") + passwordUser + " scram-sha-256", folder + "/data/pg_hba.conf" })
           && start();
}

bool PostgresServer::start()
{
    // -w waits up to 30 s (-t) for the server to accept; -k puts the socket in the folder,
    // listen_addresses='' turns TCP off, fsync=off skips disk flushes and max_connections raises
    // the connection limit.
    return run ({ binaries + "pg_ctl", "-D", folder + "/data", "-l", folder + "/server.log", "-w", "-t", "30", "-o",
                  "-k " + folder + " -p " + port + " -c listen_addresses='' -c fsync=off -c max_connections=200", "start" });
}

bool PostgresServer::stop()
{
    // Fast mode ends open sessions and shuts down cleanly, so start() can bring the same cluster
    // back.
    return run ({ binaries + "pg_ctl", "-D", folder + "/data", "-w", "-m", "fast", "stop" });
}

void PostgresServer::remove()
{
    // Immediate mode skips the clean shutdown because the data is deleted next; the folder goes
    // even when the stop fails.
    run ({ binaries + "pg_ctl", "-D", folder + "/data", "-w", "-m", "immediate", "stop" });
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

std::string PostgresServer::address (const std::string& database) const
{
    return "postgresql://postgres@/" + database + "?host=" + folder + "&port=" + port;
}

std::string PostgresServer::newDatabase()
{
    // The counter gives kv3_test_1, kv3_test_2 and so on, unique within this cluster.
    const auto name = "kv3_test_" + std::to_string (++databases);
    const auto answer = query (address ("postgres"), "CREATE DATABASE " + name);
    // A failed CREATE only marks the test failed; the address is returned all the same.
    EXPECT_EQ (answer.rfind ("error", 0), std::string::npos) << answer;
    return address (name);
}

std::string PostgresServer::query (const std::string& database, const std::string& sql)
{
    // PQfinish below runs even for a failed connection, as libpq needs it to free the object.
    auto* connection = PQconnectdb (database.c_str());
    std::string answer;
    if (PQstatus (connection) != CONNECTION_OK)
    {
        answer = std::string ("error: ") + PQerrorMessage (connection);
    }
    else
    {
        auto* result = PQexec (connection, sql.c_str());
        const auto status = PQresultStatus (result);
        // A row gives its first column, a command without rows gives an empty answer, and any
        // other status gives the error text.
        if (status == PGRES_TUPLES_OK && PQntuples (result) > 0)
            answer = PQgetvalue (result, 0, 0);
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            answer = std::string ("error: ") + PQresultErrorMessage (result);
        PQclear (result);
    }
    PQfinish (connection);
    return answer;
}
} // namespace kv3test

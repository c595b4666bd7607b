#pragma once

#include <string>

namespace kv3test
{
/** A throw-away PostgreSQL cluster for the tests of one executable: made with initdb in a private folder,
    listening only on a socket in that folder, run as the postgres user when the tests run as root.
    Started on first use, removed when the test program ends. */
class PostgresServer
{
public:
    /** The running cluster; fails the calling test (and returns null) when it cannot start. */
    static PostgresServer* shared();

    /** The one user of the cluster that must give a password. */
    static constexpr const char* passwordUser = "kv3_password";

    /** A new empty database in the cluster, as the libpq address the service takes. */
    std::string newDatabase();

    /** Runs one statement on a database of the cluster; its first value, or "error: ..." */
    std::string query (const std::string& address, const std::string& sql);

    bool stop();
    bool start();

    std::string failure() const { return problem; }

private:
    std::string folder, binaries, runAs, problem;
    int databases = 0;

    bool create();
    bool run (std::initializer_list<std::string> command);
    std::string address (const std::string& database) const;

    friend class PostgresEnvironment;
    void remove();
};
} // namespace kv3test

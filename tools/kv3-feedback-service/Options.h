#pragma once

#include <string>
#include <vector>

namespace kv3service
{
/** What the command line asks for. The shared key is never taken from the command line. */
struct Options
{
    enum class Command { serve, exportReports, help };

    Command command = Command::help;
    std::string host = "127.0.0.1";
    int port = 8787;
    std::string database = "feedback-data/feedback.sqlite3";
    std::string databasePasswordFile;
    std::string keyFile;
    std::string certFile;
    std::string certKeyFile;
    int rateLimitPerHour = 10;
    int threads = 4;              // workers that check and store reports; connections do not need one each
    int idleTimeoutSeconds = 5;     // a connection without a request under way is closed after this
    int requestTimeoutSeconds = 10; // headers and body of a request, from its first byte
    int maxConnections = 1000;
    int connectionsPerAddress = 16;
    size_t maxBodyBytes = 64 * 1024;
};

/** Reads the arguments after the program name; throws std::invalid_argument with a readable text. */
Options parseOptions (const std::vector<std::string>& arguments);

/** The shared key: the first line of --key-file, else $KV3_FEEDBACK_KEY, else the build's default key
    (usingDefault is then set). Throws std::runtime_error when the file cannot be read or the key is empty. */
std::string loadKey (const Options& options, bool& usingDefault);

/** The PostgreSQL password: the first line of --database-password-file, else empty (libpq then looks at
    PGPASSWORD and the password file). Throws std::runtime_error when the file cannot be read. */
std::string loadDatabasePassword (const Options& options);

const char* usage();
} // namespace kv3service

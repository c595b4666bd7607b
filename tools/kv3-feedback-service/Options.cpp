/*
 * Turns the command line into Options and loads the two secrets that never come from it.
 * parseOptions reads the command word and then name/value pairs, checking each number against its
 * range through toInt. loadKey and loadDatabasePassword then read the files or environment that
 * those options point to, trimming trailing whitespace from what they read.
 */
#include "Options.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kv3service
{
namespace
{
int toInt (const std::string& name, const std::string& text, int lowest, int highest)
{
    size_t used = 0;
    int value = 0;
    try
    {
        value = std::stoi (text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // std::stoi throws on text that is no number or does not fit an int, and used is reset so this
    // check refuses it. Trailing characters show up in used: "80x" parses as 80 with used 2, not
    // 3, and is refused.
    if (used != text.size() || text.empty() || value < lowest || value > highest)
        throw std::invalid_argument (name + " needs a number from " + std::to_string (lowest) + " to "
                                     + std::to_string (highest));
    return value;
}

// Only the end is trimmed: a line from a file with CRLF endings keeps its \r after getline, and
// "secret \r" becomes "secret". Leading spaces stay; an all-whitespace line gives the empty
// string.
std::string trimmedLine (const std::string& line)
{
    const auto end = line.find_last_not_of (" \t\r\n");
    return end == std::string::npos ? std::string() : line.substr (0, end + 1);
}

void readServeOption (Options& options, const std::string& name, const std::string& value)
{
    // A repeated option keeps its last value, and --read-timeout is another name for
    // --idle-timeout. --max-body allows 1024 bytes up to 16 << 20, that is 16777216.
    if (name == "--host") options.host = value;
    else if (name == "--port") options.port = toInt (name, value, 0, 65535);
    else if (name == "--database") options.database = value;
    else if (name == "--database-password-file") options.databasePasswordFile = value;
    else if (name == "--key-file") options.keyFile = value;
    else if (name == "--cert") options.certFile = value;
    else if (name == "--cert-key") options.certKeyFile = value;
    else if (name == "--rate-limit") options.rateLimitPerHour = toInt (name, value, 0, 1000000);
    else if (name == "--threads") options.threads = toInt (name, value, 1, 256);
    else if (name == "--idle-timeout" || name == "--read-timeout") options.idleTimeoutSeconds = toInt (name, value, 1, 300);
    else if (name == "--request-timeout") options.requestTimeoutSeconds = toInt (name, value, 1, 300);
    else if (name == "--max-connections") options.maxConnections = toInt (name, value, 1, 100000);
    else if (name == "--connections-per-address") options.connectionsPerAddress = toInt (name, value, 1, 100000);
    else if (name == "--max-body") options.maxBodyBytes = static_cast<size_t> (toInt (name, value, 1024, 16 << 20));
    else throw std::invalid_argument ("unknown option " + name);
}
} // namespace

Options parseOptions (const std::vector<std::string>& arguments)
{
    Options options;
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help")
        return options;

    if (arguments[0] == "serve") options.command = Options::Command::serve;
    else if (arguments[0] == "export") options.command = Options::Command::exportReports;
    else throw std::invalid_argument ("unknown command " + arguments[0]);

    // Arguments after the command are taken two at a time, name then value; an odd number of them
    // leaves a name without a value and throws.
    for (size_t i = 1; i < arguments.size(); i += 2)
    {
        const auto& name = arguments[i];
        if (i + 1 >= arguments.size())
            throw std::invalid_argument (name + " needs a value");
        // export refuses every other option, even those that readServeOption would accept.
        if (options.command == Options::Command::exportReports && name != "--database"
            && name != "--database-password-file")
            throw std::invalid_argument ("export takes only --database and --database-password-file");
        readServeOption (options, name, arguments[i + 1]);
    }

    // A certificate without its key, or a key without its certificate, is refused here, before any
    // TLS context is built.
    if (options.certFile.empty() != options.certKeyFile.empty())
        throw std::invalid_argument ("--cert and --cert-key go together");
    return options;
}

std::string loadKey (const Options& options, bool& usingDefault)
{
    usingDefault = false;
    std::string key;
    if (! options.keyFile.empty())
    {
        std::ifstream file (options.keyFile);
        if (! file || ! std::getline (file, key))
            throw std::runtime_error ("cannot read the key file " + options.keyFile);
    }
    else if (const char* fromEnvironment = std::getenv ("KV3_FEEDBACK_KEY"))
    {
        // A set but empty KV3_FEEDBACK_KEY is taken as it is and fails the empty check below; it
        // does not fall back to the build's key.
        key = fromEnvironment;
    }
    else
    {
#ifdef KV3_FEEDBACK_DEFAULT_KEY
        key = KV3_FEEDBACK_DEFAULT_KEY;
        usingDefault = true;
#else
        throw std::runtime_error ("no shared key: give --key-file or set KV3_FEEDBACK_KEY (this build has no development key)");
#endif
    }

    // getline drops the newline, but a CR or trailing spaces would otherwise become part of the
    // key.
    key = trimmedLine (key);
    if (key.empty())
        throw std::runtime_error ("the shared key is empty");
    return key;
}

std::string loadDatabasePassword (const Options& options)
{
    if (options.databasePasswordFile.empty())
        return {};
    std::ifstream file (options.databasePasswordFile);
    std::string password;
    // An empty file fails getline and throws; a file whose first line is blank yields an empty
    // password, the same as giving no file.
    if (! file || ! std::getline (file, password))
        throw std::runtime_error ("cannot read the database password file " + options.databasePasswordFile);
    return trimmedLine (password);
}

const char* usage()
{
    return "usage:\n"
           "  kv3-feedback-service serve [--host 127.0.0.1] [--port 8787] [--database FILE|postgresql://USER@HOST/DB]\n"
           "                             [--database-password-file FILE] [--key-file FILE]\n"
           "                             [--cert FILE --cert-key FILE] [--rate-limit N] [--threads N]\n"
           "                             [--idle-timeout SECONDS] [--request-timeout SECONDS] [--max-body BYTES]\n"
           "                             [--max-connections N] [--connections-per-address N]\n"
           "  kv3-feedback-service export --database FILE|postgresql://USER@HOST/DB [--database-password-file FILE]\n"
           "The shared key is the first line of --key-file, else the environment variable KV3_FEEDBACK_KEY,\n"
           "else the build's development key. --rate-limit counts reports per address per hour (0: no limit).\n"
           "A PostgreSQL password comes from --database-password-file, PGPASSWORD or a password file, never\n"
           "from the address.\n";
}
} // namespace kv3service

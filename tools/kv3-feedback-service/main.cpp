// kv3-feedback-service: receives the feedback reports of the KV-3 plug-in, stores them in SQLite or PostgreSQL and
// answers with replies signed with the key the plug-in was built with.
#include "FeedbackServer.h"
#include "Options.h"
#include "ReportStore.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace
{
using namespace kv3service;

/** SIGINT and SIGTERM (stop) and SIGHUP (ignored: a closed terminal or a log rotation must not end the
    service) are taken by one thread with sigwait, so no handler runs inside a request. */
sigset_t watchedSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGHUP);
    return signals;
}

/** Waits for a signal that stops the service (SIGHUP is only noted); false when woken because it ended. */
bool waitForStopSignal (const sigset_t& signals, const std::atomic<bool>& finished)
{
    for (;;)
    {
        int received = 0;
        sigwait (&signals, &received);
        if (finished)
            return false;
        if (received != SIGHUP)
            return true;
        std::cerr << "kv3-feedback-service: SIGHUP ignored (SIGTERM or SIGINT stops the service)\n";
    }
}

void createParentFolder (const std::string& file)
{
    const auto folder = std::filesystem::path (file).parent_path();
    if (! folder.empty() && ! isPostgresAddress (file))
        std::filesystem::create_directories (folder);
}

StoreSettings storeSettings (const Options& options, StoreSettings::Access access, const std::string& key)
{
    StoreSettings settings;
    settings.database = options.database;
    settings.access = access;
    settings.clientHashKey = key;
    settings.password = loadDatabasePassword (options);
    settings.connections = options.threads;
    return settings;
}

/** Serves until a shutdown signal; the store is closed when this returns. */
bool serveUntilSignalled (const Options& options, const std::string& key, const sigset_t& signals)
{
    createParentFolder (options.database);
    const auto store = openReportStore (storeSettings (options, StoreSettings::Access::serve, key));
    FeedbackServer server (options, key, *store);

    const int port = server.bind();
    if (port < 0)
    {
        std::cerr << "kv3-feedback-service: cannot listen on " << options.host << ':' << options.port << ": "
                  << server.bindProblem() << '\n';
        return false;
    }

    std::atomic<bool> finished { false };
    std::thread signalWatcher ([&] {
        if (! waitForStopSignal (signals, finished))
            return;
        server.stop(); // also when it comes before serve() runs: the stop waits for it
        std::cerr << "kv3-feedback-service: stopping\n";
    });

    std::cout << "kv3-feedback-service listening on " << server.scheme() << "://" << options.host << ':' << port
              << std::endl;
    const bool ok = server.serve(); // returns once the requests already read are answered
    finished = true;

    pthread_kill (signalWatcher.native_handle(), SIGTERM); // wakes the watcher if no signal came
    signalWatcher.join();
    return ok;
}

int serve (const Options& options)
{
    bool usingDefaultKey = false;
    const auto key = loadKey (options, usingDefaultKey);
    if (usingDefaultKey)
        std::cerr << "kv3-feedback-service: using the build's development key; give --key-file for a real service\n";

    std::signal (SIGPIPE, SIG_IGN); // a client that hangs up mid-reply must not end the service

    // Blocked before any thread starts, so that every thread inherits the mask.
    const auto signals = watchedSignals();
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    if (! serveUntilSignalled (options, key, signals))
        return 1;
    std::cerr << "kv3-feedback-service: stopped, database closed\n";
    return 0;
}

int exportReports (const Options& options)
{
    if (! isPostgresAddress (options.database) && ! std::filesystem::exists (options.database))
    {
        std::cerr << "kv3-feedback-service: no database " << options.database << '\n';
        return 1;
    }
    // Checks the database's integrity first and writes nothing (works on a full disk or a read-only file).
    const auto store = openReportStore (storeSettings (options, StoreSettings::Access::readOnly, {}));
    store->forEachReport ([] (const std::string& row) { std::cout << row << '\n'; });
    std::cout.flush();
    return std::cout ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions ({ argv + 1, argv + argc });
        switch (options.command)
        {
            case Options::Command::serve: return serve (options);
            case Options::Command::exportReports: return exportReports (options);
            case Options::Command::help: break;
        }
        std::cout << usage();
        return 0;
    }
    catch (const std::invalid_argument& problem)
    {
        std::cerr << "kv3-feedback-service: " << problem.what() << '\n' << usage();
        return 2;
    }
    catch (const std::exception& problem)
    {
        std::cerr << "kv3-feedback-service: " << problem.what() << '\n';
        return 1;
    }
}

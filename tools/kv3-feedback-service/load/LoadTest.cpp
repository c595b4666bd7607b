// kv3-feedback-load: starts kv3-feedback-service (one or several processes on one database) on loopback
// ports, or takes the addresses of running ones, sends reports from many concurrent clients spread over
// the addresses for a few seconds and checks that every accepted report is stored exactly once. Prints
// the combined requests per second and latency percentiles, and each address's share.
#include "ReportStore.h"
#include "testing/ServiceProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Each client thread fills its own tally, so no locking is needed; main merges the tallies after
// every thread has joined.
struct ClientTally
{
    // One entry per request sent, answered or not, so its size is also that client's request
    // count.
    std::vector<double> latenciesMs;
    // Messages answered as stored; each one is unique to its client and sequence number.
    std::set<std::string> accepted;
    int refused = 0;    // answered, but not with a stored report
    int unanswered = 0; // connection refused, reset or timed out
};

std::string reportBody (const std::string& message)
{
    // Only the message differs between reports; dump(2) sends the JSON indented.
    return nlohmann::json { { "category", "bug" }, { "message", message }, { "plugin_name", "KV-3" },
                            { "plugin_version", "1.0.0" }, { "os_name", "Linux" }, { "daw_name", "Load" } }
        .dump (2);
}

struct Address
{
    std::string host;
    int port = 0;
};

ClientTally runClient (const Address& address, const std::string& run, int index, Clock::time_point end)
{
    ClientTally tally;
    httplib::Client client (address.host, address.port);
    // One connection kept alive per client, so a request's latency does not include opening a new
    // connection.
    client.set_keep_alive (true);
    client.set_tcp_nodelay (true);
    // The deadline is checked before each request, so a request started just before end still
    // completes and a run can last a little longer than --seconds.
    for (int sequence = 0; Clock::now() < end; ++sequence)
    {
        // The run mark, client index and sequence make every message distinct: client 4's
        // eighteenth report ends in "4-17".
        const auto message = run + " " + std::to_string (index) + "-" + std::to_string (sequence);
        const auto start = Clock::now();
        const auto reply = client.Post ("/v1/kv3/feedback", reportBody (message), "application/json");
        tally.latenciesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        // A null reply means no HTTP answer at all; only a 200 whose body holds the compact
        // "status":"ok" counts as accepted, and any other answer counts as refused.
        if (! reply)
            ++tally.unanswered;
        else if (reply->status == 200 && reply->body.find ("\"status\":\"ok\"") != std::string::npos)
            tally.accepted.insert (message);
        else
            ++tally.refused;
    }
    return tally;
}

double percentile (std::vector<double>& values, double fraction)
{
    // An empty list gives 0 rather than indexing an empty vector.
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // Sorts the caller's vector in place, then takes fraction times the count, capped at the last
    // index: for 200 values p99 is index 198, and 1.0 gives index 199, the maximum.
    return values[std::min (values.size() - 1, static_cast<size_t> (fraction * static_cast<double> (values.size())))];
}

int option (int argc, char** argv, const std::string& name, int fallback)
{
    // A flag must be followed by its value, so one given last is ignored; atoi turns a non-number
    // into 0, which main refuses for --clients and --processes.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::atoi (argv[i + 1]);
    return fallback;
}

std::string textOption (int argc, char** argv, const std::string& name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return argv[i + 1];
    return {};
}

std::vector<Address> addressOptions (int argc, char** argv)
{
    std::vector<Address> addresses;
    for (int i = 1; i + 1 < argc; ++i)
    {
        const std::string text = argv[i + 1];
        // The split is at the last colon, so the host part may itself hold colons; a value with no
        // colon adds no address.
        const auto colon = text.rfind (':');
        if (argv[i] == std::string ("--address") && colon != std::string::npos)
            addresses.push_back ({ text.substr (0, colon), std::atoi (text.c_str() + colon + 1) });
    }
    return addresses;
}

/** How often each accepted message was stored, for the messages of this run. */
std::map<std::string, int> storedMessages (const std::string& database, const std::string& run)
{
    kv3service::StoreSettings settings;
    settings.database = database;
    // Opened read-only, the same way an export opens it, after the started services have stopped.
    settings.access = kv3service::StoreSettings::Access::readOnly;
    std::map<std::string, int> stored;
    // The store is a temporary that lives until forEachReport returns.
    kv3service::openReportStore (settings)->forEachReport ([&] (const std::string& row) {
        const auto message = nlohmann::json::parse (row)["message"].get<std::string>();
        // rfind from position 0 is a prefix test: only messages that begin with this run's mark
        // and a space are counted, leaving out other reports in a shared database.
        if (message.rfind (run + " ", 0) == 0)
            ++stored[message];
    });
    return stored;
}

const char* usageText =
    "usage: kv3-feedback-load --service PATH-TO-kv3-feedback-service [--processes 1] [--database FILE|URI]\n"
    "                         [--clients 16] [--seconds 3]\n"
    "       kv3-feedback-load --address HOST:PORT [--address HOST:PORT ...] [--database FILE|URI] [--clients 16]\n"
    "                         [--seconds 3]\n"
    "Clients are spread over the addresses in turn; the services must run without a rate limit. With --database\n"
    "the stored reports are checked (every accepted one exactly once).\n";
} // namespace

int main (int argc, char** argv)
{
    const auto service = textOption (argc, argv, "--service");
    auto addresses = addressOptions (argc, argv);
    const int processes = option (argc, argv, "--processes", 1);
    const int clients = option (argc, argv, "--clients", 16);
    const int seconds = option (argc, argv, "--seconds", 3);
    // Exactly one of --service and --address must be given; both or neither print the usage and
    // exit with 2.
    if (service.empty() == addresses.empty() || processes < 1 || clients < 1)
    {
        std::cerr << usageText;
        return 2;
    }

    // A folder per process id, so runs side by side do not share a default database.
    const auto folder = std::filesystem::temp_directory_path() / ("kv3-feedback-load-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    auto database = textOption (argc, argv, "--database");
    // Against running services with no --database, database stays empty and the stored reports are
    // not checked.
    if (database.empty() && ! service.empty())
        database = (folder / "load.sqlite3").string();
    // Marks this run's reports, so that a shared database may hold others.
    const auto run = "load-" + std::to_string (::getpid()) + "-" + std::to_string (std::time (nullptr));

    // All clients come from 127.0.0.1: the cap per address is raised to let every one of them in.
    std::vector<std::unique_ptr<kv3service::ServiceProcess>> started;
    for (int i = 0; i < (service.empty() ? 0 : processes); ++i)
    {
        // Every process gets the same database and no rate limit, as the usage demands; port 0 is
        // passed, and the port each process reports is added as an address.
        started.push_back (std::make_unique<kv3service::ServiceProcess> (
            service, std::vector<std::string> { "--port", "0", "--database", database, "--rate-limit", "0",
                                                "--connections-per-address", std::to_string (std::max (clients, 16)) }));
        if (! started.back()->waitUntilReady())
        {
            std::cerr << "the service did not start\n" << started.back()->errorOutput();
            return 1;
        }
        addresses.push_back ({ "127.0.0.1", started.back()->port() });
    }

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds (seconds);
    // Tallies are sized up front and each thread writes only its own slot, so the threads share
    // nothing but the addresses and the deadline, which no thread writes.
    std::vector<ClientTally> tallies (static_cast<size_t> (clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back ([&, i] {
            // Client i goes to address i modulo the count: with 5 clients over 2 addresses,
            // clients 0, 2 and 4 use the first.
            tallies[static_cast<size_t> (i)] = runClient (addresses[static_cast<size_t> (i) % addresses.size()], run, i, end);
        });
    for (auto& thread : threads)
        thread.join();
    // Measured after the last join, so elapsed includes the tail past the deadline.
    const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    int exitCode = 0;
    for (auto& process : started)
        exitCode = std::max (exitCode, process->stop());

    std::vector<double> latencies;
    std::set<std::string> accepted;
    std::vector<size_t> perAddress (addresses.size());
    int refused = 0, unanswered = 0;
    for (size_t i = 0; i < tallies.size(); ++i)
    {
        auto& tally = tallies[i];
        latencies.insert (latencies.end(), tally.latenciesMs.begin(), tally.latenciesMs.end());
        accepted.insert (tally.accepted.begin(), tally.accepted.end());
        // Uses the same modulo as the start, so each address's share is the requests of the
        // clients sent to it.
        perAddress[i % addresses.size()] += tally.latenciesMs.size();
        refused += tally.refused;
        unanswered += tally.unanswered;
    }

    std::cout << "clients " << clients << " over " << addresses.size() << " address(es), " << latencies.size()
              << " requests in " << elapsed << " s: " << static_cast<double> (latencies.size()) / elapsed
              << " requests/s\n";
    for (size_t i = 0; i < addresses.size(); ++i)
        std::cout << "  " << addresses[i].host << ':' << addresses[i].port << ": "
                  << static_cast<double> (perAddress[i]) / elapsed << " requests/s\n";
    // All three come from the one merged vector, which the first call sorts.
    std::cout << "latency p50 " << percentile (latencies, 0.50) << " ms, p99 " << percentile (latencies, 0.99)
              << " ms, max " << percentile (latencies, 1.0) << " ms\n"
              << "acknowledged " << accepted.size() << ", refused " << refused
              << ", unanswered (refused or reset connection) " << unanswered;

    int lost = 0, duplicated = 0, unexpected = 0;
    if (! database.empty())
    {
        // lost counts acknowledged messages that are absent, duplicated counts each copy beyond
        // the first, and unexpected counts messages stored under this run's mark that were never
        // acknowledged.
        const auto stored = storedMessages (database, run);
        for (const auto& message : accepted)
            lost += stored.count (message) == 0 ? 1 : 0;
        for (const auto& [message, count] : stored)
        {
            duplicated += count > 1 ? count - 1 : 0;
            unexpected += accepted.count (message) == 0 ? 1 : 0;
        }
        std::cout << ", exported " << stored.size() << ", lost " << lost << ", duplicated " << duplicated
                  << ", unexpected " << unexpected;
    }
    std::cout << ", service exit code " << exitCode << '\n';

    // Removes only the temporary folder; a --database given elsewhere is left in place.
    std::filesystem::remove_all (folder);
    // Passes only when nothing was lost, duplicated, unexpected, refused or unanswered and every
    // started service exited with 0; without a database the first three stay 0.
    return lost == 0 && duplicated == 0 && unexpected == 0 && refused == 0 && unanswered == 0 && exitCode == 0 ? 0 : 1;
}

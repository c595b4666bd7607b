// kv3-feedback-load: starts kv3-feedback-service on a loopback port with a fresh database, sends
// reports from many concurrent clients for a few seconds, stops the service and checks that every
// accepted report is stored exactly once. Prints requests per second and latency percentiles.
#include "ReportStore.h"
#include "testing/ServiceProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

struct ClientTally
{
    std::vector<double> latenciesMs;
    std::set<std::string> accepted;
    int refused = 0;    // answered, but not with a stored report
    int unanswered = 0; // connection refused, reset or timed out
};

std::string reportBody (const std::string& message)
{
    return nlohmann::json { { "category", "bug" }, { "message", message }, { "plugin_name", "KV-3" },
                            { "plugin_version", "1.0.0" }, { "os_name", "Linux" }, { "daw_name", "Load" } }
        .dump (2);
}

ClientTally runClient (int port, int index, Clock::time_point end)
{
    ClientTally tally;
    httplib::Client client ("127.0.0.1", port);
    client.set_keep_alive (true);
    client.set_tcp_nodelay (true);
    for (int sequence = 0; Clock::now() < end; ++sequence)
    {
        const auto message = "load " + std::to_string (index) + "-" + std::to_string (sequence);
        const auto start = Clock::now();
        const auto reply = client.Post ("/v1/kv3/feedback", reportBody (message), "application/json");
        tally.latenciesMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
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
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, static_cast<size_t> (fraction * static_cast<double> (values.size())))];
}

int option (int argc, char** argv, const std::string& name, int fallback)
{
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
} // namespace

int main (int argc, char** argv)
{
    const auto service = textOption (argc, argv, "--service");
    const int clients = option (argc, argv, "--clients", 16);
    const int seconds = option (argc, argv, "--seconds", 3);
    if (service.empty())
    {
        std::cerr << "usage: kv3-feedback-load --service PATH-TO-kv3-feedback-service [--clients 16] [--seconds 3]\n";
        return 2;
    }

    const auto folder = std::filesystem::temp_directory_path() / ("kv3-feedback-load-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    const auto database = (folder / "load.sqlite3").string();

    // All clients come from 127.0.0.1: the cap per address is raised to let every one of them in.
    kv3service::ServiceProcess process (service, { "--port", "0", "--database", database, "--rate-limit", "0",
                                                   "--connections-per-address", std::to_string (std::max (clients, 16)) });
    if (! process.waitUntilReady())
    {
        std::cerr << "the service did not start\n" << process.errorOutput();
        return 1;
    }

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds (seconds);
    std::vector<ClientTally> tallies (static_cast<size_t> (clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back ([&, i] { tallies[static_cast<size_t> (i)] = runClient (process.port(), i, end); });
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    const int exitCode = process.stop();

    std::vector<double> latencies;
    std::set<std::string> accepted;
    int refused = 0, unanswered = 0;
    for (auto& tally : tallies)
    {
        latencies.insert (latencies.end(), tally.latenciesMs.begin(), tally.latenciesMs.end());
        accepted.insert (tally.accepted.begin(), tally.accepted.end());
        refused += tally.refused;
        unanswered += tally.unanswered;
    }

    std::map<std::string, int> stored;
    {
        kv3service::ReportStore store (database);
        store.forEachReport ([&] (const std::string& row) { ++stored[nlohmann::json::parse (row)["message"].get<std::string>()]; });
    }
    int lost = 0, duplicated = 0, unexpected = 0;
    for (const auto& message : accepted)
        lost += stored.count (message) == 0 ? 1 : 0;
    for (const auto& [message, count] : stored)
    {
        duplicated += count > 1 ? count - 1 : 0;
        unexpected += accepted.count (message) == 0 ? 1 : 0;
    }

    std::cout << "clients " << clients << ", " << latencies.size() << " requests in " << elapsed << " s: "
              << static_cast<double> (latencies.size()) / elapsed << " requests/s\n"
              << "latency p50 " << percentile (latencies, 0.50) << " ms, p99 " << percentile (latencies, 0.99)
              << " ms, max " << percentile (latencies, 1.0) << " ms\n"
              << "acknowledged " << accepted.size() << ", refused " << refused << ", unanswered (refused or reset connection) "
              << unanswered << ", exported " << stored.size()
              << ", lost " << lost << ", duplicated " << duplicated << ", unexpected " << unexpected
              << ", service exit code " << exitCode << '\n';

    std::filesystem::remove_all (folder);
    return lost == 0 && duplicated == 0 && unexpected == 0 && refused == 0 && unanswered == 0 && exitCode == 0 ? 0 : 1;
}

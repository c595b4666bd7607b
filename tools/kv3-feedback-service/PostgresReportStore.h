#pragma once

#include "ReportStore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

struct pg_conn;

namespace kv3service
{
/** The reports in a PostgreSQL database that several service processes share. Each process keeps a few
    connections and opens them again when the server went away; a sender's stores are serialised across
    every process by a transaction-scoped advisory lock on the sender's key. */
class PostgresReportStore : public ReportStore
{
public:
    explicit PostgresReportStore (const StoreSettings& settings);
    ~PostgresReportStore() override;

    StoreResult store (const Report& report, const std::string& sender, std::int64_t nowMs, int limitPerHour) override;
    int recentReports (const std::string& sender, std::int64_t nowMs) override;
    std::string healthProblem() override;
    void forEachReport (const std::function<void (const std::string&)>& row) override;

    class Lease;

private:
    const StoreSettings settings;
    std::mutex poolMutex;
    std::condition_variable slotFreed;
    std::vector<pg_conn*> idle;
    int connectionsOut = 0;
    std::atomic<std::int64_t> nextPruneMs { 0 };

    pg_conn* connect (std::string& problem);
    pg_conn* takeConnection (std::string& problem);
    void giveBack (pg_conn* connection);
    void bringSchemaUpToDate (pg_conn* connection);
    void pruneOldEvents (pg_conn* connection, std::int64_t nowMs);
    StoreResult storeOn (pg_conn* connection, const Report& report, const SenderKeys& keys, std::int64_t nowMs,
                         int limitPerHour, std::string& reason);
};
} // namespace kv3service

#pragma once

#include "Options.h"
#include "ReportStore.h"

#include <atomic>
#include <memory>
#include <string>

namespace httplib
{
class Server;
}

namespace kv3service
{
/** The HTTP(S) front of the service: POST /v1/kv3/feedback and GET /v1/health. */
class FeedbackServer
{
public:
    FeedbackServer (const Options& options, std::string sharedKey, ReportStore& store);
    ~FeedbackServer();

    /** Binds the address; returns the port, or -1 when it cannot be bound. */
    int bind();

    /** Serves until stop(); requests in flight are answered before it returns. */
    bool serve();

    /** Stops accepting, from any thread. Returns false while the accept loop is not running yet;
        call it again then (serve() also returns at once when a stop came before it). */
    bool stop();

    std::string scheme() const;

private:
    const Options options;
    const std::string key;
    ReportStore& store;
    std::unique_ptr<httplib::Server> server;
    std::atomic<bool> stopRequested { false };

    void configure();
    std::string answerReport (const std::string& body, const std::string& sender, int& status);
};
} // namespace kv3service

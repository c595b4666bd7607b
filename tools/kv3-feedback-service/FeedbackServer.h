#pragma once

#include "Options.h"
#include "ReportStore.h"

#include <memory>
#include <string>

namespace kv3service
{
/** The HTTP(S) front of the service: POST /v1/kv3/feedback and GET /v1/health. One network thread
    serves every connection (so slow clients cost memory, not threads); reports are checked and stored
    on a few worker threads. */
class FeedbackServer
{
public:
    FeedbackServer (const Options& options, std::string sharedKey, ReportStore& store);
    ~FeedbackServer();

    /** Binds the address without sharing it with another listener; returns the port, or -1 when it
        cannot be bound (bindProblem() then says why). */
    int bind();
    std::string bindProblem() const;

    /** Serves until stop(); requests already read are answered before it returns. */
    bool serve();

    /** Stops accepting, from any thread, also before serve() runs. Connections waiting for a request
        close at once; requests under way get a few seconds to finish. */
    bool stop();

    std::string scheme() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace kv3service

#include "FeedbackServer.h"

#include "Reply.h"

#include <httplib.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace kv3service
{
namespace
{
constexpr const char* jsonType = "application/json";

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<httplib::Server> makeServer (const Options& options)
{
    if (options.certFile.empty())
        return std::make_unique<httplib::Server>();

    auto server = std::make_unique<httplib::SSLServer> (options.certFile.c_str(), options.certKeyFile.c_str());
    if (! server->is_valid())
        throw std::runtime_error ("cannot use the certificate " + options.certFile + " with its key");
    return server;
}

/** Plain-word codes for the refusals the framework answers itself (too large, not found, ...). */
std::string codeForStatus (int status)
{
    switch (status)
    {
        case 400: return "bad_request";
        case 404: return "not_found";
        case 405: return "method_not_allowed";
        case 408: return "request_timeout";
        case 413: return "payload_too_large";
        default: return "http_" + std::to_string (status);
    }
}

/** The text with control characters as \xNN: a path arrives URL-decoded, and a decoded line break
    must not start a line of its own in the log. */
std::string printable (const std::string& text)
{
    std::string out;
    for (const unsigned char c : text)
    {
        if (c >= 0x20 && c != 0x7f)
        {
            out += (char) c;
            continue;
        }
        static constexpr char hex[] = "0123456789abcdef";
        out += { '\\', 'x', hex[c >> 4], hex[c & 15] };
    }
    return out;
}

void logRequest (const httplib::Request& request, const httplib::Response& response)
{
    // One line per request; never the report's text nor the key.
    std::cerr << isoTime (nowMs()) << ' ' << request.remote_addr << ' ' << printable (request.method) << ' '
              << printable (request.path) << ' ' << response.status << '\n';
}
} // namespace

FeedbackServer::FeedbackServer (const Options& serverOptions, std::string sharedKey, ReportStore& reportStore)
    : options (serverOptions), key (std::move (sharedKey)), store (reportStore), server (makeServer (options))
{
    configure();
}

FeedbackServer::~FeedbackServer() = default;

std::string FeedbackServer::scheme() const
{
    return options.certFile.empty() ? "http" : "https";
}

void FeedbackServer::configure()
{
    const auto threads = static_cast<size_t> (options.threads);
    server->new_task_queue = [threads] { return new httplib::ThreadPool (threads); };
    server->set_payload_max_length (options.maxBodyBytes);
    server->set_read_timeout (options.readTimeoutSeconds, 0);
    server->set_write_timeout (options.readTimeoutSeconds, 0);
    server->set_keep_alive_timeout (options.readTimeoutSeconds);
    server->set_keep_alive_max_count (20);
    server->set_tcp_nodelay (true); // replies leave at once instead of waiting on delayed acknowledgements
    server->set_logger (logRequest);

    // The body is read here, piece by piece, so that the size limit holds for chunked bodies too
    // (the framework applies it only to bodies with a Content-Length).
    server->Post ("/v1/kv3/feedback", [this] (const httplib::Request& request, httplib::Response& response,
                                              const httplib::ContentReader& read) {
        std::string body;
        bool tooLarge = false;
        const bool complete = read ([&] (const char* data, size_t length) {
            tooLarge = body.size() + length > options.maxBodyBytes;
            if (! tooLarge)
                body.append (data, length);
            return ! tooLarge;
        });

        if (! complete)
        {
            tooLarge = tooLarge || request.get_header_value<uint64_t> ("Content-Length") > options.maxBodyBytes;
            response.status = tooLarge ? 413 : 400;
            response.set_header ("Connection", "close"); // the rest of the body is not read
            response.set_content (unsignedReply ("error", tooLarge ? "payload_too_large" : "incomplete_body"), jsonType);
            return;
        }

        int status = 200;
        const auto reply = answerReport (body, request.remote_addr, status);
        response.status = status;
        response.set_content (reply, jsonType);
    });

    server->Get ("/v1/health", [this] (const httplib::Request&, httplib::Response& response) {
        const auto problem = store.healthProblem(); // empty when a report could be stored right now
        response.status = problem.empty() ? 200 : 503;
        response.set_content (unsignedReply (problem.empty() ? "ok" : "error", problem.empty() ? "healthy" : problem), jsonType);
    });

    server->set_error_handler ([] (const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            response.set_content (unsignedReply ("error", codeForStatus (response.status)), jsonType);
    });

    server->set_exception_handler ([] (const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content (unsignedReply ("error", "internal_error"), jsonType);
    });
}

std::string FeedbackServer::answerReport (const std::string& body, const std::string& sender, int& status)
{
    const auto parsed = parseReport (body);
    if (parsed.kind == BodyKind::notJson)
    {
        status = 400;
        return unsignedReply ("error", "not_json");
    }
    if (parsed.kind == BodyKind::invalid)
    {
        status = 400;
        std::cerr << "refused a report from " << sender << ": " << parsed.problem << '\n';
        return signedReply (key, "error", "invalid_request");
    }

    const auto result = store.store (parsed.report, sender, nowMs(), options.rateLimitPerHour);
    switch (result.outcome)
    {
        case ReportStore::Outcome::stored:
            return signedReply (key, "ok", "received", "report-" + std::to_string (result.id));
        case ReportStore::Outcome::rateLimited:
            status = 429;
            return signedReply (key, "error", "rate_limited");
        case ReportStore::Outcome::failed:
            break;
    }
    status = 500;
    return signedReply (key, "error", "db_error");
}

int FeedbackServer::bind()
{
    if (options.port == 0)
        return server->bind_to_any_port (options.host);
    return server->bind_to_port (options.host, options.port) ? options.port : -1;
}

bool FeedbackServer::serve()
{
    if (stopRequested)
        return true;
    return server->listen_after_bind();
}

bool FeedbackServer::stop()
{
    stopRequested = true;
    if (! server->is_running())
        return false;
    server->stop();
    return true;
}
} // namespace kv3service

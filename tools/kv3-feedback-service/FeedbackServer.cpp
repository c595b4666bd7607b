/*
 * Runs the HTTP(S) service on one network thread and a pool of worker threads. The constructor
 * builds the TLS context when a certificate is given and sizes the pool; bind() opens the
 * listening socket, and serve() keeps accepting on the io_context until stop() posts shutDown().
 * Each accepted socket is counted in a list (oldest first) and in a per-address map before it
 * becomes a Connection. A complete request reaches answer(), which runs its route on a worker and
 * posts the Reply back to the network thread, the only thread that touches the list and the map.
 */
#include "FeedbackServer.h"

#include "Connection.h"
#include "Reply.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <iostream>
#include <list>
#include <map>
#include <optional>

namespace kv3service
{
namespace
{
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// How many finished TCP handshakes the system may queue for async_accept before further clients
// must wait.
constexpr int listenBacklog = 1024;

// Wall-clock milliseconds since the epoch: the time stamp of log lines and stored reports, and the
// clock the rate limit counts with.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

/** The text with control characters as \xNN: a path is logged decoded, and a decoded line break
    must not start a line of its own in the log. */
std::string printable (const std::string& text)
{
    // Bytes from 0x20 up pass unchanged except 0x7f, so UTF-8 text stays readable; a line break
    // (0x0a) becomes the four characters \x0a.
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

/** Connections are counted per address; IPv6 clients per /64, the block one subscriber usually holds. */
std::string addressKeyOf (const asio::ip::address& address)
{
    // Plain and mapped IPv4 addresses are counted by their full text. For IPv6 the last eight
    // bytes are zeroed, so 2001:db8:1:2:aa:bb:cc:dd and 2001:db8:1:2::1 both give
    // 2001:db8:1:2::/64 and share one count.
    if (! address.is_v6() || address.to_v6().is_v4_mapped())
        return address.to_string();
    auto bytes = address.to_v6().to_bytes();
    std::fill (bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6 (bytes).to_string() + "/64";
}

std::string clientAddressOf (const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4 (asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// No certificate means no context, and scheme() and admit() then take the plain path; parseOptions
// already requires --cert and --cert-key together.
std::unique_ptr<asio::ssl::context> makeTlsContext (const Options& options)
{
    if (options.certFile.empty())
        return {};
    auto tls = std::make_unique<asio::ssl::context> (asio::ssl::context::tls_server);
    // TLS 1.2 or newer, whatever the system's OpenSSL configuration would allow.
    tls->set_options (asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                      | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1
                      | asio::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version (tls->native_handle(), TLS1_2_VERSION);
    try
    {
        tls->use_certificate_chain_file (options.certFile);
        tls->use_private_key_file (options.certKeyFile, asio::ssl::context::pem);
    }
    catch (const boost::system::system_error& problem)
    {
        // Rewrapped so the message names the certificate file; the error leaves Impl's constructor
        // and with it FeedbackServer's.
        throw std::runtime_error ("cannot use the certificate " + options.certFile + " with its key: " + problem.what());
    }
    return tls;
}

/** Why a report could not be stored right now, or nothing when it could. */
std::optional<std::string> storeProblem (ReportStore& store)
{
    // The store gives its health as a string that is empty when all is well; the optional lets
    // health() test and use the reason in one if.
    auto problem = store.healthProblem();
    if (problem.empty())
        return std::nullopt;
    return problem;
}
} // namespace

//==============================================================================
class FeedbackServer::Impl final : public ConnectionOwner
{
public:
    // The write and closing deadlines are fixed at 5 and 2 seconds; only the idle and request ones
    // come from the options. The pool gets options.threads threads, which parseOptions keeps
    // between 1 and 256.
    Impl (const Options& serverOptions, std::string sharedKey, ReportStore& reportStore)
        : options (serverOptions),
          key (std::move (sharedKey)),
          store (reportStore),
          connectionTimes { std::chrono::seconds (options.idleTimeoutSeconds),
                            std::chrono::seconds (options.requestTimeoutSeconds), std::chrono::seconds (5),
                            std::chrono::seconds (2) },
          tls (makeTlsContext (options)),
          workers (static_cast<size_t> (options.threads))
    {
    }

    // Joined here in the body, before any member is destroyed: a queued worker job uses this, the
    // store and io, and must finish first.
    ~Impl() override
    {
        workers.join();
    }

    int bind()
    {
        error_code error;
        tcp::resolver resolver (io);
        const auto found = resolver.resolve (options.host, std::to_string (options.port), error);
        if (error || found.empty())
            return bindFailed (error ? error.message() : "unknown host");

        // Only the first resolved endpoint is tried; a host that resolves to several addresses
        // listens on the first alone.
        const tcp::endpoint endpoint = *found.begin();
        acceptor.open (endpoint.protocol(), error);
        // Address reuse lets a restarted service bind while old connections linger in TIME_WAIT; it
        // never lets two live listeners share the port (that would take port reuse, which stays off).
        if (! error)
            acceptor.set_option (tcp::acceptor::reuse_address (true), error);
        if (! error)
            acceptor.bind (endpoint, error);
        if (! error)
            acceptor.listen (listenBacklog, error);
        if (error)
            return bindFailed (error.message());
        // With --port 0 the system picks a free port; local_endpoint gives the one actually bound,
        // and that is what the caller learns.
        return acceptor.local_endpoint().port();
    }

    bool serve()
    {
        // run() returns once nothing is pending: the acceptor is closed by shutDown(), every
        // connection has ended and no worker job holds a work guard. The join then waits for the
        // pool's threads themselves.
        accept();
        io.run();
        workers.join();
        return true;
    }

    void stop()
    {
        // Set before posting, so a worker answering a health check sees it at once. If serve() has
        // not run yet, the posted shutDown() waits in the queue and runs as soon as io.run()
        // starts, closing the acceptor that serve() has just armed.
        stopRequested = true;
        asio::post (io, [this] { shutDown(); });
    }

    std::string scheme() const { return tls ? "https" : "http"; }

    std::string problem;

    //==========================================================================
    const ConnectionTimes& times() const override { return connectionTimes; }
    size_t maxBodyBytes() const override { return options.maxBodyBytes; }
    bool stopping() const override { return stopRequested; }

    void answer (Route route, Request request, std::function<void (Reply)> done) override
    {
        // The work guard keeps io.run() from returning while this job is on a worker, so its reply
        // can still be posted back; it is released when the job's lambda is destroyed.
        asio::post (workers, [this, route, request = std::move (request), done = std::move (done),
                              busy = asio::make_work_guard (io)]() mutable {
            Reply reply;
            try
            {
                reply = route == Route::health ? health() : answerReport (request);
            }
            catch (const std::exception&)
            {
                // Any exception from the route becomes a 500 with the code internal_error; nothing
                // of the exception reaches the client.
                reply = refuse ({ 500, "internal_error", {} });
            }
            // done belongs to the connection, whose state lives on the network thread, so it is
            // called there and not on the worker.
            asio::post (io, [done = std::move (done), reply = std::move (reply)]() mutable { done (std::move (reply)); });
        });
    }

    Reply refuse (const Refusal& refusal) override
    {
        // Error bodies are signed with the shared key like the success replies; allow is passed
        // through unchanged.
        return { refusal.status, signedReply (key, "error", refusal.code), refusal.allow };
    }

    void logRequest (const Request& request, int status) override
    {
        // One line per request; never the report's text nor the key.
        std::cerr << isoTime (nowMs()) + ' ' + request.address + ' ' + printable (request.method.empty() ? "-" : request.method)
                         + ' ' + printable (request.target.empty() ? "-" : decodedPath (request.target)) + ' '
                         + std::to_string (status) + '\n';
    }

    // Called from the Connection destructor, so admit() must have set place and addressKey before
    // the connection could end. The map entry is removed at zero so that addresses seen once do
    // not stay in it.
    void forget (Connection& connection) override
    {
        connections.erase (connection.place);
        if (--perAddress[connection.addressKey] <= 0)
            perAddress.erase (connection.addressKey);
    }

private:
    const Options options;
    const std::string key;
    ReportStore& store;
    const ConnectionTimes connectionTimes;
    std::unique_ptr<asio::ssl::context> tls;
    std::atomic<bool> stopRequested { false };

    // Network thread only. Declared before the I/O objects: connections still queued there are
    // destroyed with them and take themselves out of these lists.
    std::list<std::weak_ptr<Connection>> connections; // oldest first
    std::map<std::string, int> perAddress;

    asio::thread_pool workers;
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    asio::steady_timer acceptPause { io };

    int bindFailed (const std::string& why)
    {
        problem = why;
        return -1;
    }

    void accept()
    {
        acceptor.async_accept ([this] (const error_code& error, tcp::socket socket) {
            // A closed acceptor means shutDown() ran; the pending accept then completes with an
            // error and must neither pause nor re-arm.
            if (! acceptor.is_open())
                return;
            if (error)
                return pauseAccepting(); // out of descriptors, say: try again shortly instead of spinning
            admit (std::move (socket));
            accept();
        });
    }

    void pauseAccepting()
    {
        // Accepting resumes after 100 ms unless shutDown() cancelled the timer or closed the
        // acceptor meanwhile.
        acceptPause.expires_after (std::chrono::milliseconds (100));
        acceptPause.async_wait ([this] (const error_code& error) {
            if (! error && acceptor.is_open())
                accept();
        });
    }

    void admit (tcp::socket socket)
    {
        error_code error;
        // A client that has already gone has no remote endpoint; its socket is just dropped.
        const auto peer = socket.remote_endpoint (error);
        if (error)
            return;
        socket.set_option (tcp::no_delay (true), error); // replies leave at once, not after a delayed acknowledgement

        const auto addressKey = addressKeyOf (peer.address());
        const auto address = clientAddressOf (peer.address());
        const auto open = perAddress.find (addressKey);
        // With the default limit of 16, a 17th connection from one address (or one IPv6 /64) is
        // refused while 16 are open.
        if (open != perAddress.end() && open->second >= options.connectionsPerAddress)
        {
            std::cerr << "refused a connection from " + address + ": "
                             + std::to_string (options.connectionsPerAddress) + " already open from there\n";
            return; // the socket closes here
        }
        // At maxConnections a new client gets in only by closing a waiting one; when every open
        // connection is busy with a request, the new client is turned away.
        if (static_cast<int> (connections.size()) >= options.maxConnections && ! dropOldestWaiting())
            return;

        auto connection = tls ? makeTlsConnection (std::move (socket), *tls, address, *this)
                              : makePlainConnection (std::move (socket), address, *this);
        connection->addressKey = addressKey;
        // place and addressKey are set before start(), so forget() can undo both counts however
        // early the connection ends.
        connection->place = connections.insert (connections.end(), connection);
        ++perAddress[addressKey];
        connection->start();
    }

    /** At the connection limit a new client takes the place of the oldest one that is still only
        sending a request: slow clients cannot fill the server for good. */
    bool dropOldestWaiting()
    {
        // Walks oldest first; an expired entry belongs to a connection being destroyed and is
        // passed over.
        for (const auto& entry : connections)
        {
            if (const auto connection = entry.lock(); connection && connection->waitingForRequest())
            {
                connection->close();
                return true;
            }
        }
        return false;
    }

    // Closes the acceptor and cancels a pending accept pause, so run() is left with only the open
    // connections, each of which is told to shut down.
    void shutDown()
    {
        error_code ignored;
        acceptor.close (ignored);
        acceptPause.cancel();
        std::vector<std::shared_ptr<Connection>> open; // a connection that ends leaves the list: not walked while changing
        for (const auto& entry : connections)
            if (auto connection = entry.lock())
                open.push_back (std::move (connection));
        for (const auto& connection : open)
            connection->beginShutdown();
    }

    //==========================================================================
    Reply health()
    {
        // Checked first, so a stopping service answers 503 without touching the database;
        // otherwise the store's own probe decides, here on a worker thread.
        if (stopRequested)
            return { 503, signedReply (key, "error", "unavailable", {}, "the service is stopping"), {} };
        if (const auto why = storeProblem (store))
            return { 503, signedReply (key, "error", "unavailable", {}, *why), {} };
        return { 200, signedReply (key, "ok", "healthy"), {} };
    }

    Reply answerReport (const Request& request)
    {
        // Unreadable JSON and a well-formed but unacceptable report get different codes; only the
        // latter is logged, with the parser's reason.
        const auto parsed = parseReport (request.body);
        if (parsed.kind == BodyKind::notJson)
            return refuse ({ 400, "not_json", {} });
        if (parsed.kind == BodyKind::invalid)
        {
            std::cerr << "refused a report from " + request.address + ": " + parsed.problem + '\n';
            return refuse ({ 400, "invalid_request", {} });
        }

        const auto result = store.store (parsed.report, request.address, nowMs(), options.rateLimitPerHour);
        // stored answers 200 with the id as report-N; rateLimited gives 429; failed, and any
        // outcome this switch does not list, ends in a 503 db_error.
        switch (result.outcome)
        {
            case ReportStore::Outcome::stored:
                return { 200, signedReply (key, "ok", "received", "report-" + std::to_string (result.id)), {} };
            case ReportStore::Outcome::rateLimited:
                return refuse ({ 429, "rate_limited", {} });
            case ReportStore::Outcome::failed:
                break;
        }
        return refuse ({ 503, "db_error", {} });
    }
};

//==============================================================================
FeedbackServer::FeedbackServer (const Options& options, std::string sharedKey, ReportStore& store)
    : impl (std::make_unique<Impl> (options, std::move (sharedKey), store))
{
}

FeedbackServer::~FeedbackServer() = default;

int FeedbackServer::bind() { return impl->bind(); }
std::string FeedbackServer::bindProblem() const { return impl->problem; }
bool FeedbackServer::serve() { return impl->serve(); }
std::string FeedbackServer::scheme() const { return impl->scheme(); }

bool FeedbackServer::stop()
{
    impl->stop();
    return true;
}
} // namespace kv3service

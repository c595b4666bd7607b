/*
 * Serves HTTP/1.1 on one accepted socket, plain or TLS, as a chain of asynchronous steps. After
 * start (and the TLS handshake, if any) it waits for a request, reads its header and body under
 * one deadline, has the owner answer or refuse it, and writes the reply. It then waits for the
 * next request or finishes the connection. A single timer holds one deadline at a time. Every
 * handler keeps the connection alive through a shared pointer and returns at once once closed is
 * set, so close ends all pending work. After beginShutdown no deadline goes past stopAt.
 */
#include "Connection.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <array>
#include <optional>
#include <type_traits>

namespace kv3service
{
namespace
{
namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = asio::ssl::stream<tcp::socket>;

constexpr size_t bufferBytes = 16 * 1024;        // holds a whole header (at most 8 KiB) and a piece of body
// Draining gives up after more than 1 MiB of discarded input and closes the socket anyway.
constexpr size_t drainedBytesBeforeClose = 1 << 20;

// Both overloads return the TCP socket under either stream type, for the timer's executor, for
// close and for cancel.
tcp::socket& socketOf (tcp::socket& stream) { return stream; }
tcp::socket& socketOf (TlsStream& stream) { return stream.next_layer(); }

template <class Stream>
class StreamConnection final : public Connection
{
public:
    template <class... StreamArguments>
    StreamConnection (std::string clientAddress, ConnectionOwner& connectionOwner, StreamArguments&&... streamArguments)
        : Connection (connectionOwner),
          stream (std::forward<StreamArguments> (streamArguments)...),
          timer (socketOf (stream).get_executor()),
          address (std::move (clientAddress))
    {
    }

    void start() override
    {
        if constexpr (isTls)
        {
            // A handshake that fails or runs past the request deadline closes the connection
            // without any reply.
            phase = Phase::handshake;
            armDeadline (owner.times().request);
            stream.async_handshake (asio::ssl::stream_base::server, [self = self()] (const error_code& error) {
                if (self->closed)
                    return;
                if (error)
                    return self->close();
                self->waitForRequest();
            });
        }
        else
        {
            waitForRequest();
        }
    }

    void close() override
    {
        // Repeat calls do nothing, so handlers and deadlines may all call close.
        if (closed)
            return;
        closed = true;
        disarmDeadline();
        error_code ignored;
        socketOf (stream).close (ignored); // whatever is pending ends with operation_aborted
    }

    bool waitingForRequest() const override
    {
        // True while no request is being answered, written or finished.
        return ! closed && (phase == Phase::handshake || phase == Phase::idle || phase == Phase::reading);
    }

    void beginShutdown() override
    {
        // An idle connection closes at once. While processing, no deadline is armed, and the write
        // deadline armed later by send is capped by stopAt. In every other phase a later deadline
        // is brought forward: a request deadline 10 s away with 2 s of closing time becomes 2 s.
        stopAt = Clock::now() + owner.times().closing;
        if (phase == Phase::idle)
            return close();
        if (phase != Phase::processing && deadline > stopAt)
            armDeadlineAt (*stopAt);
    }

private:
    enum class Phase { handshake, idle, reading, processing, writing, closing };
    static constexpr bool isTls = std::is_same_v<Stream, TlsStream>;

    Stream stream;
    asio::steady_timer timer;
    const std::string address;
    boost::beast::flat_buffer buffer { bufferBytes };
    std::optional<RequestParser> parser;
    // Scratch space for the input that finish reads and throws away; discardedBytes counts it
    // against the drain limit.
    std::array<char, 4096> discarded {};
    size_t discardedBytes = 0;
    Phase phase = Phase::idle;
    bool closed = false;
    // Set when the deadline fires, so that readFailed replies with a timeout refusal instead of
    // closing silently.
    bool timedOut = false;
    bool closeAfterReply = false;
    unsigned deadlineGeneration = 0;
    Clock::time_point deadline = Clock::time_point::max();
    std::optional<Clock::time_point> stopAt;

    std::shared_ptr<StreamConnection> self() { return std::static_pointer_cast<StreamConnection> (shared_from_this()); }

    //==========================================================================
    void armDeadline (Clock::duration fromNow)
    {
        auto at = Clock::now() + fromNow;
        // Any deadline is capped at stopAt once shutdown has begun.
        if (stopAt && *stopAt < at)
            at = *stopAt;
        armDeadlineAt (at);
    }

    /** One deadline per connection; re-arming replaces it, and a stale expiry is recognised by its generation. */
    void armDeadlineAt (Clock::time_point at)
    {
        deadline = at;
        timer.expires_at (at);
        // Each arm or disarm raises the generation, so a wait from an earlier arm finds a
        // mismatched number and does nothing. A cancelled wait ends with an error and is ignored
        // too.
        timer.async_wait ([self = self(), generation = ++deadlineGeneration] (const error_code& error) {
            if (! error && generation == self->deadlineGeneration && ! self->closed)
                self->deadlineReached();
        });
    }

    void disarmDeadline()
    {
        ++deadlineGeneration;
        deadline = Clock::time_point::max();
        timer.cancel();
    }

    void deadlineReached()
    {
        timedOut = true;
        // Outside reading (handshake, idle, processing, writing, closing) the deadline just closes
        // the connection.
        if (phase != Phase::reading)
            return close();
        // A request under way is stopped, not dropped: the read ends and the client is told why.
        error_code ignored;
        socketOf (stream).cancel (ignored);
    }

    //==========================================================================
    void waitForRequest()
    {
        timedOut = false;
        // Each request gets a fresh parser bounded by the owner's body limit, and it carries the
        // client's address.
        parser.emplace (owner.maxBodyBytes());
        parser->request().address = address;
        if (buffer.size() > 0) // a pipelined request is already here
            return readHeader();
        // While the owner is stopping, no new request is waited for.
        if (owner.stopping())
            return finish();

        phase = Phase::idle;
        armDeadline (owner.times().idle);
        // The first read is separate from the header read, so the idle deadline applies until the
        // first byte and the request deadline starts only then.
        stream.async_read_some (buffer.prepare (bufferBytes), [self = self()] (const error_code& error, size_t got) {
            if (self->closed)
                return;
            if (error)
                return self->close();
            self->buffer.commit (got);
            self->readHeader();
        });
    }

    void readHeader()
    {
        // The whole-request deadline starts with the request's first byte and covers header and body.
        phase = Phase::reading;
        armDeadline (owner.times().request);
        http::async_read_header (stream, buffer, *parser, [self = self()] (const error_code& error, size_t) {
            if (! self->closed)
                self->headerRead (error);
        });
    }

    void headerRead (const error_code& error)
    {
        if (error || timedOut) // timedOut: the header came in just as the deadline passed
            return readFailed (error);

        const auto decision = decide (parser->request());
        if (decision.route == Route::refused)
            return refuse (decision.refusal);

        const auto* expect = parser->request().field ("Expect");
        // The interim 100 Continue is sent only when the client asks for it and the body is not
        // already fully buffered.
        if (expect != nullptr && boost::beast::iequals (*expect, "100-continue") && ! parser->is_done())
            return sendContinue (decision.route);
        readBody (decision.route);
    }

    void sendContinue (Route route)
    {
        // The interim response is held by the handler through its shared pointer until the write
        // completes.
        auto interim = std::make_shared<http::response<http::empty_body>> (http::status::continue_, 11);
        http::async_write (stream, *interim, [self = self(), interim, route] (const error_code& error, size_t) {
            if (self->closed)
                return;
            if (error)
                return self->close();
            self->readBody (route);
        });
    }

    void readBody (Route route)
    {
        // A request with no body, or one whose body already came in with the header, goes straight
        // on.
        if (parser->is_done())
            return bodyRead (route, {});
        http::async_read (stream, buffer, *parser, [self = self(), route] (const error_code& error, size_t) {
            if (! self->closed)
                self->bodyRead (route, error);
        });
    }

    void bodyRead (Route route, const error_code& error)
    {
        if (error)
            return readFailed (error);

        phase = Phase::processing;
        // No deadline runs while the owner prepares the answer.
        disarmDeadline();
        // The request's own keep-alive rule decides whether the connection may carry another
        // request.
        closeAfterReply = ! parser->keep_alive();
        owner.answer (route, parser->request(), [self = self()] (Reply reply) {
            if (! self->closed)
                self->send (std::move (reply));
        });
    }

    void readFailed (const error_code& error)
    {
        // When a client hangs up before the next request's first byte, or a read is aborted
        // without a timeout, the connection closes with no reply; any other failure gets a refusal
        // that names the error.
        const bool clientLeftBetweenRequests = error == http::error::end_of_stream && ! parser->got_some();
        if (phase == Phase::handshake || clientLeftBetweenRequests || (error == asio::error::operation_aborted && ! timedOut))
            return close();
        refuse (refusalForReadError (error, timedOut));
    }

    void refuse (const Refusal& refusal)
    {
        closeAfterReply = true; // the rest of the request is not read, so the connection cannot carry another
        send (owner.refuse (refusal));
    }

    //==========================================================================
    void send (Reply reply)
    {
        owner.logRequest (parser->request(), reply.status);
        // While the owner is stopping, every reply ends its connection.
        closeAfterReply = closeAfterReply || owner.stopping();

        auto response = std::make_shared<http::response<http::string_body>> (static_cast<http::status> (reply.status), 11);
        response->set (http::field::content_type, "application/json");
        response->set (http::field::cache_control, "no-store");
        response->set ("X-Content-Type-Options", "nosniff");
        if (! reply.allow.empty())
            response->set (http::field::allow, reply.allow);
        response->keep_alive (! closeAfterReply);
        response->body() = std::move (reply.body);
        // Sets the Content-Length from the body.
        response->prepare_payload();

        phase = Phase::writing;
        armDeadline (owner.times().write);
        http::async_write (stream, *response, [self = self(), response] (const error_code& error, size_t) {
            if (self->closed)
                return;
            if (error)
                return self->close();
            // After the last reply the connection finishes; otherwise the same connection goes
            // back to waiting, starting with any pipelined bytes already in the buffer.
            if (self->closeAfterReply)
                return self->finish();
            self->waitForRequest();
        });
    }

    /** Ends the connection so that the last reply arrives: a TLS close_notify, or (plain) no more
        sending and what the client still sends read and thrown away until it hangs up; closing with
        unread input would reset the connection and could destroy the reply before the client reads it. */
    void finish()
    {
        phase = Phase::closing;
        // The closing deadline bounds both the TLS shutdown and the draining of input.
        armDeadline (owner.times().closing);
        if constexpr (isTls)
        {
            // The socket closes whether or not the TLS shutdown succeeds.
            stream.async_shutdown ([self = self()] (const error_code&) { self->close(); });
        }
        else
        {
            error_code ignored;
            stream.shutdown (tcp::socket::shutdown_send, ignored);
            discardInput();
        }
    }

    void discardInput()
    {
        stream.async_read_some (asio::buffer (discarded), [self = self()] (const error_code& error, size_t got) {
            if (self->closed)
                return;
            self->discardedBytes += got;
            // Draining ends when the client hangs up, on any error, or once more than 1 MiB has
            // been thrown away.
            if (error || self->discardedBytes > drainedBytesBeforeClose)
                return self->close();
            self->discardInput();
        });
    }
};
} // namespace

std::shared_ptr<Connection> makePlainConnection (tcp::socket socket, std::string address, ConnectionOwner& owner)
{
    // The connection is returned unstarted; the caller must call start. It has to be owned by a
    // shared pointer, because self() relies on shared_from_this.
    return std::make_shared<StreamConnection<tcp::socket>> (std::move (address), owner, std::move (socket));
}

std::shared_ptr<Connection> makeTlsConnection (tcp::socket socket, asio::ssl::context& tls, std::string address,
                                               ConnectionOwner& owner)
{
    // The TLS stream is built around the socket with the given context; the handshake waits until
    // start.
    return std::make_shared<StreamConnection<TlsStream>> (std::move (address), owner, std::move (socket), tls);
}
} // namespace kv3service

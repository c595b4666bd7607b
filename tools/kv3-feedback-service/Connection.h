#pragma once

#include "RequestRules.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

namespace kv3service
{
/** What the service answers: an HTTP status and a JSON body. */
struct Reply
{
    int status = 200;
    std::string body;
    std::string allow;
};

struct ConnectionTimes
{
    std::chrono::milliseconds idle;     // waiting for a request to begin (also between keep-alive requests)
    std::chrono::milliseconds request;  // from a request's first byte until its body is complete
    std::chrono::milliseconds write;    // for a reply to leave
    std::chrono::milliseconds closing;  // for the last reply to be taken and the client to hang up; also the
                                        // time requests under way get once the service stops
};

class Connection;

/** The server side a connection works for. Every call comes from the network thread. */
class ConnectionOwner
{
public:
    virtual ~ConnectionOwner() = default;

    virtual const ConnectionTimes& times() const = 0;
    virtual size_t maxBodyBytes() const = 0;
    virtual bool stopping() const = 0;

    /** Answers a complete request away from the network thread; done is then called on the network thread. */
    virtual void answer (Route route, Request request, std::function<void (Reply)> done) = 0;
    virtual Reply refuse (const Refusal& refusal) = 0;
    virtual void logRequest (const Request& request, int status) = 0;
    virtual void forget (Connection& connection) = 0;
};

/** One client connection, plain or TLS: reads requests under an idle and a whole-request deadline,
    answers each one, keeps the connection for the next (pipelined ones too) and closes it politely. */
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    explicit Connection (ConnectionOwner& connectionOwner) : owner (connectionOwner) {}
    virtual ~Connection() { owner.forget (*this); }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    virtual void start() = 0;
    virtual void close() = 0;

    /** Whether it is only waiting for a request (or for the rest of one): what the server may drop
        to make room for a new client. */
    virtual bool waitingForRequest() const = 0;

    /** The service stops: an idle connection closes, one under way gets a short last time. */
    virtual void beginShutdown() = 0;

    std::string addressKey;                               // set by the server, for its count per address
    std::list<std::weak_ptr<Connection>>::iterator place; // the server's list, oldest first

protected:
    ConnectionOwner& owner;
};

std::shared_ptr<Connection> makePlainConnection (boost::asio::ip::tcp::socket socket, std::string address,
                                                 ConnectionOwner& owner);
std::shared_ptr<Connection> makeTlsConnection (boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                                               std::string address, ConnectionOwner& owner);
} // namespace kv3service

// kv3-feedback-service under slow, idle and oversized clients from many addresses, signals under load and
// a port that is taken: the real program on loopback, with clients bound to 127.0.0.2, 127.0.0.3, ...
#include "support/ServiceFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using kv3test::RawConnection;
using kv3test::validReport;
using Clock = std::chrono::steady_clock;

using ServiceAbuse = kv3test::ServiceFixture;

std::string loopbackAddress (int index)
{
    return "127.0.0." + std::to_string (2 + index);
}

// An unfinished header: the request line, Host and the start of one more field, without the blank
// line that would end it.
const std::string slowStart = "POST /v1/kv3/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

/** Connections that send a header one byte at a time and never finish it, from many addresses; each one
    the service cuts off is opened again. Counts the 408 replies the cut-off ones were given. */
class SlowFlood
{
public:
    // The thread starts in the initialiser list, but it is declared last, so the counters and the
    // flag already exist when it runs.
    SlowFlood (int port, int addresses, int perAddress) : thread ([=] { run (port, addresses, perAddress); }) {}

    ~SlowFlood()
    {
        // The loop stops at its next check; join waits out at most the current 250 ms sleep and
        // one round of sends.
        running = false;
        thread.join();
    }

    std::atomic<int> timedOut { 0 };
    std::atomic<int> reopened { 0 };

private:
    std::atomic<bool> running { true };
    std::thread thread;

    void run (int port, int addresses, int perAddress)
    {
        // One slot per connection; nullptr means never opened and counts as closed, so the first
        // pass opens them all.
        std::vector<std::unique_ptr<RawConnection>> slow (static_cast<size_t> (addresses * perAddress));
        while (running)
        {
            for (size_t i = 0; i < slow.size(); ++i)
            {
                bool closed = true;
                if (slow[i] != nullptr)
                {
                    // Reads whatever has arrived without waiting and sets closed when the service
                    // hung up; only a reply that begins with the 408 status line counts.
                    const auto reply = slow[i]->receiveAvailable (closed);
                    timedOut += reply.rfind ("HTTP/1.1 408", 0) == 0 ? 1 : 0;
                }
                if (closed)
                {
                    // Only slots that held a connection count as reopened, not the first opening.
                    reopened += slow[i] != nullptr ? 1 : 0;
                    // Slot i uses address i mod addresses, so 20 addresses and 120 slots give each
                    // address 6 connections.
                    slow[i] = std::make_unique<RawConnection> (port, loopbackAddress (static_cast<int> (i) % addresses));
                    slow[i]->send (slowStart, true);
                }
                else
                {
                    // One more byte keeps the header growing, so only the whole-request deadline,
                    // not the idle one, can end it.
                    slow[i]->send ("a", true);
                }
            }
            // One pass every 250 ms gives each connection about 4 bytes a second, often enough to
            // beat the 1 s idle time-out.
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }
    }
};

TEST_F (ServiceAbuse, SlowClientsFromManyAddressesNeverKeepALegitimateClientWaiting)
{
    // With rate limiting off, every legitimate report is accepted; a cap of 4 per address against
    // 6 opened per address means some slow connections are refused outright.
    start ({ "--rate-limit", "0", "--idle-timeout", "1", "--request-timeout", "2", "--max-connections", "100",
             "--connections-per-address", "4" });
    SlowFlood flood (service->port(), 20, 6); // 120 slow connections, over the limit per address

    int answered = 0;
    double slowestMs = 0;
    for (const auto end = Clock::now() + std::chrono::seconds (4); Clock::now() < end;)
    {
        // A fresh client each time, so every report needs a new connection while the flood holds
        // its slots.
        httplib::Client client ("127.0.0.1", service->port());
        client.set_connection_timeout (2, 0);
        client.set_read_timeout (2, 0);
        client.set_write_timeout (2, 0);
        const auto start = Clock::now();
        const auto reply = client.Post (kv3::FeedbackClient::path, validReport ("legitimate " + std::to_string (answered)).dump(),
                                        "application/json");
        // Each report must be acknowledged within the 2 s time-outs set above.
        ASSERT_TRUE (check (reply).ok) << "not answered within 2 s after " << answered << " reports";
        slowestMs = std::max (slowestMs, std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        ++answered;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    EXPECT_GT (flood.timedOut.load(), 0) << "a header that never ends is cut off at the whole-request deadline";
    EXPECT_GT (flood.reopened.load(), 40) << "the flood kept coming";
    // Every acknowledged report, and nothing from the flood, ends up in the export.
    EXPECT_EQ (exported().size(), static_cast<size_t> (answered));
    RecordProperty ("slowest_legitimate_ms", static_cast<int> (slowestMs));
}

TEST_F (ServiceAbuse, CapsConnectionsPerAddress)
{
    start ({ "--connections-per-address", "3" });
    std::vector<std::unique_ptr<RawConnection>> sameAddress;
    // Five connections from the same address, two more than the cap of three.
    for (int i = 0; i < 5; ++i)
        sameAddress.push_back (std::make_unique<RawConnection> (service->port(), loopbackAddress (0)));
    RawConnection otherAddress (service->port(), loopbackAddress (1));

    // The last two first: when they were taken, the first three were open and idle.
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<std::vector<int>> answers (sameAddress.size());
    // Counting down with i-- > 0 visits 4, 3, 2, 1, 0, so the two over the cap are tried while the
    // first three are still open.
    for (size_t i = sameAddress.size(); i-- > 0;)
    {
        sameAddress[i]->send (health);
        // An empty list means the connection was closed without a reply.
        answers[i] = kv3test::statusesOf (sameAddress[i]->receiveAll());
    }
    otherAddress.send (health);

    const std::vector<int> ok { 200 }, none;
    EXPECT_THAT (answers, testing::ElementsAre (ok, ok, ok, none, none)) << "connections are taken in order";
    // The other address is not affected by the one that is full.
    EXPECT_EQ (kv3test::statusesOf (otherAddress.receiveAll()), ok);
    EXPECT_THAT (service->errorOutput(), testing::HasSubstr ("refused a connection from 127.0.0.2"));
}

TEST_F (ServiceAbuse, MakesRoomForANewClientWhenFullOfIdleOnes)
{
    // Four idle connections fill the limit of 4, and the 60 s idle time-out keeps them open unless
    // the service evicts one.
    start ({ "--max-connections", "4", "--idle-timeout", "60" });
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back (std::make_unique<RawConnection> (service->port(), loopbackAddress (i)));

    EXPECT_TRUE (check (post (validReport().dump())).ok);
    // The oldest is closed first; the second must still be open after 100 ms.
    EXPECT_TRUE (idle[0]->closesWithin (5000)) << "the oldest idle connection made room";
    EXPECT_FALSE (idle[1]->closesWithin (100));
}

TEST_F (ServiceAbuse, HeaderFloodsNeitherGrowTheProcessNorStopIt)
{
    start();
    ASSERT_TRUE (check (post (validReport ("before").dump())).ok);
    const long before = kv3test::residentKiB (service->pid());

    // 64 MiB per connection; the check below wants each to be cut off before a quarter of that.
    constexpr size_t floodBytes = 64 << 20;
    std::vector<size_t> sent (4, 0);
    std::vector<std::thread> floods;
    for (size_t f = 0; f < sent.size(); ++f)
        floods.emplace_back ([&, f] {
            RawConnection connection (service->port(), loopbackAddress (static_cast<int> (f)));
            connection.send ("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            std::string fields;
            // About 64 KiB of header fields with distinct names, sent again and again until the
            // service stops taking them or 64 MiB have gone out.
            while (fields.size() < 64 * 1024)
                fields += "X-Flood-" + std::to_string (fields.size()) + ": " + std::string (40, 'f') + "\r\n";
            // send returns false once the connection fails, which is how a hang-up ends this loop.
            while (sent[f] < floodBytes && connection.send (fields))
                sent[f] += fields.size();
        });
    for (auto& flood : floods)
        flood.join();
    // Resident memory is read after all floods have ended and compared in KiB with the value from
    // before.
    const long after = kv3test::residentKiB (service->pid());

    for (const auto bytes : sent)
        EXPECT_LT (bytes, floodBytes / 4) << "the service hangs up on a header that does not end";
    // Growth must stay under 16 MiB (16 * 1024 KiB).
    EXPECT_LT (after - before, 16 * 1024) << "KiB grown from " << before << " KiB";
    EXPECT_TRUE (check (post (validReport ("after").dump())).ok);
}

//==============================================================================
TEST_F (ServiceAbuse, ShrugsOffSighupAndStopsOnSigtermWithinSecondsUnderLoad)
{
    start ({ "--rate-limit", "0" });
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Twenty connections from different addresses each hold an unfinished header while the reports
    // are sent.
    for (int i = 0; i < 20; ++i)
    {
        slow.push_back (std::make_unique<RawConnection> (service->port(), loopbackAddress (i)));
        slow.back()->send (slowStart);
    }
    std::atomic<int> acknowledged { 0 };
    std::atomic<bool> serving { true };
    std::thread sender ([&] {
        // Sends reports back to back and stops at the first one that is not acknowledged, which is
        // how the loop ends after the stop.
        for (int i = 0; serving; ++i)
        {
            if (check (post (validReport ("under load " + std::to_string (i)).dump())).ok)
                ++acknowledged;
            else
                serving = false;
        }
    });
    const auto waitForMore = [&] (int count) {
        // Counts from the acknowledgements so far: with 7 acknowledged and count 5, it waits for
        // 12, for at most 10 s or until sending fails.
        const auto target = acknowledged + count;
        for (const auto end = Clock::now() + std::chrono::seconds (10); acknowledged < target && serving && Clock::now() < end;)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return acknowledged >= target;
    };

    ASSERT_TRUE (waitForMore (5));
    kill (service->pid(), SIGHUP);
    EXPECT_TRUE (waitForLog ("SIGHUP ignored"));
    EXPECT_TRUE (waitForMore (5)) << "still serving after SIGHUP";

    const auto stopStarted = Clock::now();
    const int code = service->stop (8000); // SIGTERM, with slow clients still sending
    const auto stopSeconds = std::chrono::duration<double> (Clock::now() - stopStarted).count();
    // Joined after the stop, because the sender ends on its first failed post once the service is
    // gone.
    sender.join();

    EXPECT_EQ (code, 0) << "did not stop within 8 s";
    RecordProperty ("stop_ms", static_cast<int> (stopSeconds * 1000));
    EXPECT_EQ (exported().size(), static_cast<size_t> (acknowledged.load())) << "every acknowledged report is stored";
}

//==============================================================================
/** A listener of the test's own on a free loopback port that lets others share the port. */
int sharingListener()
{
    // With SO_REUSEADDR and SO_REUSEPORT set, other sockets that set them too may bind this port;
    // the second service must still fail on it.
    const int listener = socket (AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    setsockopt (listener, SOL_SOCKET, SO_REUSEPORT, &on, sizeof (on));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // The zero-initialised port 0 lets the kernel choose a free port.
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    bind (listener, reinterpret_cast<sockaddr*> (&address), length);
    listen (listener, 8);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    return listener;
}

int portOf (int socketFd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    getsockname (socketFd, reinterpret_cast<sockaddr*> (&address), &length);
    // Converts the port from network byte order to host byte order.
    return ntohs (address.sin_port);
}

TEST_F (ServiceAbuse, RefusesToStartOnAPortAlreadyInUse)
{
    start();
    const int listener = sharingListener();
    const std::string key = "KV3_FEEDBACK_KEY=" + std::string (64, 'k'); // no note about the development key

    // The running service's port and the shared listener's port must each make a second instance
    // fail before it is ready.
    for (const int port : { service->port(), portOf (listener) })
    {
        // A database file of its own, so the failure can only come from the port.
        kv3service::ServiceProcess second (KV3_FEEDBACK_SERVICE_FILE,
                                           { "--port", std::to_string (port), "--database", (folder / "second.sqlite3").string() },
                                           { key });
        EXPECT_FALSE (second.waitUntilReady());
        // It must exit with a positive code before it is ready, rather than hang or exit with 0.
        EXPECT_THAT (second.exitCodeBeforeReady(), testing::Gt (0));
        const auto output = second.errorOutput();
        // MatchesRegex must match the whole output, so it must be exactly this one line: the
        // program name, the address and a reason.
        EXPECT_THAT (output, testing::MatchesRegex ("kv3-feedback-service: cannot listen on 127.0.0.1:[0-9]+: [^\n]+\n"));
    }
    // The listener is closed first; a report to the first service then shows the failed starts
    // left it serving.
    close (listener);
    EXPECT_TRUE (check (post (validReport().dump())).ok) << "the first one still has the port";
}
} // namespace

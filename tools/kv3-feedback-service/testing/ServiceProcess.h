#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kv3service
{
/** kv3-feedback-service run as a child process, for tests and the load generator: started with
    "serve" and the given arguments, ready once it printed where it listens. */
class ServiceProcess
{
public:
    ServiceProcess (std::string executable, std::vector<std::string> serveArguments,
                    std::vector<std::string> extraEnvironment = {});
    ~ServiceProcess();

    ServiceProcess (const ServiceProcess&) = delete;
    ServiceProcess& operator= (const ServiceProcess&) = delete;

    /** Whether it printed its ready line within the time; port() is then the port it listens on. */
    bool waitUntilReady (int timeoutMs = 10000);
    int port() const { return listeningPort; }

    /** The exit code when it ended without getting ready, else -1. */
    int exitCodeBeforeReady() const { return codeBeforeReady; }

    /** Sends SIGTERM and waits; the exit code, or -1 when it did not exit normally in time. */
    int stop (int timeoutMs = 10000);

    /** Everything it wrote to its standard error so far (after stop(): all of it). */
    std::string errorOutput();

    pid_t pid() const { return child; }

private:
    pid_t child = -1;
    int outputPipe = -1;
    int errorPipe = -1;
    int listeningPort = 0;
    int codeBeforeReady = -1;
    std::mutex outputMutex;
    std::string output, errors;
    std::thread reader; // keeps both pipes drained, so that the service never blocks on its log

    void readUntilClosed();
    std::string outputSoFar();
};

/** Runs a command to its end, with extra environment variables; its exit code (-1 when it could not run)
    and its standard output followed by its standard error. */
int runCommand (const std::vector<std::string>& command, std::string& output,
                const std::vector<std::string>& extraEnvironment = {});
} // namespace kv3service

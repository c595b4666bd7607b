/*
 * Runs a service executable as a child process with "serve" and the given arguments, with its
 * standard output and error captured through pipes. A background thread drains both pipes into two
 * strings under outputMutex. waitUntilReady polls the captured output for a "listening on " line
 * to learn the port. stop sends SIGTERM, and the destructor sends SIGKILL to a child that is still
 * unreaped. Once a child is reaped, child becomes -1, and stop, errorOutput and the destructor
 * check that value. runCommand uses the same spawn helper to run a command to its end and collect
 * both streams.
 */
#include "ServiceProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kv3service
{
namespace
{
// Returns a null-terminated array of pointers into the strings' own buffers, so texts must not
// change or be destroyed while the array is in use.
std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}

// The extra environment entries come first, followed by every variable of the caller. Returns -1
// when a pipe cannot be made, and out and err are then left untouched.
pid_t spawn (std::vector<std::string> command, std::vector<std::string> environment, int& out, int& err)
{
    // Close-on-exec, so that no child keeps another's pipe open (a server that a command starts in the
    // background would hold its caller's output open for ever); dup2 gives the child its own copies.
    int outPipe[2], errPipe[2];
    if (pipe2 (outPipe, O_CLOEXEC) != 0 || pipe2 (errPipe, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, the write ends become descriptors 1 and 2, and the read ends are closed so
    // that only the parent reads them.
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose (&actions, outPipe[0]);
    posix_spawn_file_actions_addclose (&actions, errPipe[0]);

    // The child starts with no signal blocked, whatever the caller's threads block.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

    for (auto** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back (*entry);
    auto arguments = pointersTo (command);
    auto variables = pointersTo (environment);

    pid_t child = -1;
    // posix_spawn does no PATH search, so command[0] must be a path to the executable.
    if (posix_spawn (&child, arguments[0], &actions, &attributes, arguments.data(), variables.data()) != 0)
        child = -1;

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The parent drops its write ends, so a read sees end-of-file once every process holding the
    // child's descriptors 1 and 2 has closed them. This also happens when the spawn itself failed.
    close (outPipe[1]);
    close (errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return child;
}

int exitCodeOf (int status)
{
    // A child ended by a signal yields -1. For example, a SIGKILL gives -1 and exit(3) gives 3.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace

ServiceProcess::ServiceProcess (std::string executable, std::vector<std::string> serveArguments,
                                std::vector<std::string> extraEnvironment)
{
    std::vector<std::string> command { std::move (executable), "serve" };
    command.insert (command.end(), serveArguments.begin(), serveArguments.end());
    // spawn fills outputPipe and errorPipe before the reader thread starts, so the thread never
    // sees the -1 defaults of a successful spawn.
    child = spawn (std::move (command), std::move (extraEnvironment), outputPipe, errorPipe);
    reader = std::thread ([this] { readUntilClosed(); });
}

ServiceProcess::~ServiceProcess()
{
    if (child > 0)
    {
        // Killing the child first lets the pipes close, so the join below can finish. waitpid
        // reaps the child so that no zombie remains.
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
    }
    if (reader.joinable())
        reader.join();
    close (outputPipe);
    close (errorPipe);
}

void ServiceProcess::readUntilClosed()
{
    pollfd entries[2] = { { outputPipe, POLLIN, 0 }, { errorPipe, POLLIN, 0 } };
    std::string* targets[2] = { &output, &errors };
    int open = 2;
    // The loop ends when both pipes have reached end-of-file or when poll fails.
    while (open > 0 && poll (entries, 2, -1) > 0)
    {
        for (int i = 0; i < 2; ++i)
        {
            // A hung-up pipe also sets revents, and its read then returns 0, which closes that
            // slot.
            if (entries[i].fd < 0 || entries[i].revents == 0)
                continue;
            char buffer[4096];
            const auto got = read (entries[i].fd, buffer, sizeof (buffer));
            if (got <= 0)
            {
                entries[i].fd = -1; // poll ignores negative descriptors
                --open;
                continue;
            }
            // The lock is held only for the append, so readers of the strings wait at most for one
            // buffer.
            const std::lock_guard<std::mutex> lock (outputMutex);
            targets[i]->append (buffer, static_cast<size_t> (got));
        }
    }
}

std::string ServiceProcess::outputSoFar()
{
    const std::lock_guard<std::mutex> lock (outputMutex);
    return output;
}

bool ServiceProcess::waitUntilReady (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const std::string marker = "listening on ";
    while (child > 0 && std::chrono::steady_clock::now() < deadline)
    {
        const auto text = outputSoFar();
        const auto at = text.find (marker);
        // When the marker is missing, lineEnd is unused. Otherwise the line must be complete,
        // ending in a newline, before it is parsed.
        const auto lineEnd = text.find ('\n', at == std::string::npos ? 0 : at);
        if (at != std::string::npos && lineEnd != std::string::npos)
        {
            const auto line = text.substr (at, lineEnd - at);
            listeningPort = std::atoi (line.c_str() + line.rfind (':') + 1);
            return listeningPort > 0;
        }
        int status = 0;
        // Reaping here sets child to -1, so stop and the destructor later leave the process alone.
        if (waitpid (child, &status, WNOHANG) == child)
        {
            codeBeforeReady = exitCodeOf (status);
            child = -1; // ended without getting ready
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return false;
}

int ServiceProcess::stop (int timeoutMs)
{
    // Returns -1 when the child never started or has already been reaped. On a timeout, child
    // stays set, so the destructor still kills it.
    if (child <= 0)
        return -1;
    kill (child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        if (waitpid (child, &status, WNOHANG) == child)
        {
            child = -1;
            return exitCodeOf (status);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return -1;
}

std::string ServiceProcess::errorOutput()
{
    // The join happens only once the child has been reaped. Otherwise it would block until a
    // running service closed its output.
    if (child <= 0 && reader.joinable())
        reader.join(); // the pipes are closed: everything has been read
    const std::lock_guard<std::mutex> lock (outputMutex);
    return errors;
}

int runCommand (const std::vector<std::string>& command, std::string& output,
                const std::vector<std::string>& extraEnvironment)
{
    int out = -1, err = -1;
    const auto child = spawn (command, extraEnvironment, out, err);
    if (child <= 0)
        return -1;

    std::string errors;
    // Standard error is read on its own thread, so a full error pipe cannot stall the child while
    // standard output is being read here.
    std::thread errorReader ([&] {
        char buffer[4096];
        for (ssize_t got; (got = read (err, buffer, sizeof (buffer))) > 0;)
            errors.append (buffer, static_cast<size_t> (got));
    });
    output.clear();
    char buffer[4096];
    for (ssize_t got; (got = read (out, buffer, sizeof (buffer))) > 0;)
        output.append (buffer, static_cast<size_t> (got));
    errorReader.join();
    // The streams are not interleaved: all of standard output comes first, then all of standard
    // error.
    output += errors;
    close (out);
    close (err);

    int status = 0;
    // The child is reaped only after both pipes have reached end-of-file, so the exit status is
    // read last.
    waitpid (child, &status, 0);
    return exitCodeOf (status);
}
} // namespace kv3service

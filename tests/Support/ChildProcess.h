#pragma once

// A peer program run by a test: started with fork and exec, its standard
// output and error written to a file of its own, stopped with SIGTERM (and
// SIGKILL when it does not go) by the test or at destruction.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs arguments[0] (searched in PATH) with the arguments, inheriting the
    // test's environment. Its output goes to a new temporary file. False when
    // it could not be started. beforeExec, when given, runs in the child just
    // before the exec: the child of a process with threads, so it may call
    // only what is async-signal-safe (plain system calls).
    bool start(const std::vector<std::string>& arguments, void (*beforeExec)() = nullptr)
    {
        stop();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-peer-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return false;
        outputFile_ = pattern;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fd);
            pid_ = -1;
            return false;
        }
        if (pid_ == 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
            // A session of its own: a signal aimed at the test runner's
            // group does not reach the peer before the test can stop it.
            ::setsid();
            // But a test that dies (an assertion, a sanitizer's abort) takes
            // its peers with it: an orphaned jackd would hold one of JACK's
            // few server slots for good.
            ::prctl(PR_SET_PDEATHSIG, SIGINT);
            if (::getppid() != parent)
                ::_exit(127);
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            if (beforeExec != nullptr)
                beforeExec();
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fd);
        return true;
    }

    bool isRunning()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            pid_ = -1;
            exitStatus_ = status;
            return false;
        }
        return true;
    }

    // Stops the peer and waits for it: SIGINT first, which the JACK tools
    // and jackd take as a request to close cleanly (a JACK client killed
    // outright stalls a synchronous server for seconds), then SIGTERM, then
    // SIGKILL once patience has run out. The output file stays readable until
    // the next start.
    void stop(std::chrono::milliseconds patience = std::chrono::milliseconds(5000))
    {
        if (pid_ <= 0)
            return;
        const auto started = std::chrono::steady_clock::now();
        ::kill(pid_, SIGINT);
        bool termSent = false;
        while (isRunning()) {
            const auto waited = std::chrono::steady_clock::now() - started;
            if (waited > patience) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                break;
            }
            if (!termSent && waited > patience / 2) {
                ::kill(pid_, SIGTERM);
                termSent = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Everything the peer has written so far.
    std::string output() const
    {
        std::ifstream in(outputFile_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    pid_t pid() const { return pid_; }
    // The raw wait status once isRunning has seen the peer end.
    int waitStatus() const { return exitStatus_; }

    void removeOutput()
    {
        if (!outputFile_.empty())
            std::filesystem::remove(outputFile_);
        outputFile_.clear();
    }

private:
    pid_t pid_ = -1;
    int exitStatus_ = 0;
    std::string outputFile_;
};

// Waits up to timeout for condition to hold, checking it every interval;
// returns whether it held. The default timeout is generous: the peers run
// on a CI machine that may be busy with other builds. Conditions that start
// a process or open a JACK client are checked less often, so that waiting
// does not add to the load it waits out.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000),
               std::chrono::milliseconds interval = std::chrono::milliseconds(5))
{
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// The interval for conditions that start a process or open a JACK client.
constexpr std::chrono::milliseconds HEAVY_POLL{100};

// The standard output of a short command run through the shell.
inline std::string commandOutput(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    ::pclose(pipe);
    return text;
}

// JACK's command-line clients (jack_lsp, jack_wait) run for the tests: the
// JACK library can hang for good in a client's close, when the client's
// notification thread is stopped while it holds a lock (a notification
// arriving just then, such as another client coming or an xrun on a busy
// machine). Such a tool is stopped after ten seconds; what it printed before
// (line by line) is kept, and a test that polls it simply looks again.
inline std::string jackToolOutput(const std::string& arguments)
{
    return commandOutput("timeout 10 stdbuf -oL " + arguments + " 2>/dev/null");
}

} // namespace testsupport

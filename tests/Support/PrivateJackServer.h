#pragma once

// A JACK server of the test's own: jackd (jackd2) with the dummy backend,
// started and stopped by the test, so that tests never meet a server a user
// runs. The server name is put into JACK_DEFAULT_SERVER, where the JACK
// client library (and PortAudio's JACK host API, which uses it) looks for it;
// a client never starts a server of its own (JACK_NO_START_SERVER), and jackd
// asks no session bus to reserve a device (JACK_NO_AUDIO_RESERVATION).
//
// Names come from a small fixed pool ("velmora-test-0" to "velmora-test-5").
// JACK keeps at most 8 servers per user in a shared registry, and reclaims
// the entry of a server that died without unregistering only when a server
// of the same name starts again: with few names, used over and over, stale
// entries heal themselves. Each name is held with a lock file
// (/tmp/velmora-jack-server-N.lock, shared with every other fixture that
// takes its names from this pool) for as long as the object lives, so two
// tests never start servers of one name; the lock goes with the test process
// however it ends. When every name is taken, start waits for one.
//
// jackd runs with options a loaded CI machine needs: no real-time scheduling
// (refused without the privilege), synchronous mode (every client finishes
// every cycle before the next one, so a client that ends late loses nothing
// and peers record without gaps), and a long client timeout (a test process
// slowed down by a sanitizer is not thrown out of the graph).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

class PrivateJackServer
{
public:
    struct Options
    {
        int sampleRate = 48000;
        int period = 256;
        int captureChannels = 2;
        int playbackChannels = 2;
    };

    static constexpr int NAME_POOL = 6;

    PrivateJackServer() : PrivateJackServer(Options()) {}

    // Points this process's clients at a name no server has, until start.
    explicit PrivateJackServer(const Options& options) : options_(options)
    {
        ::setenv("JACK_DEFAULT_SERVER", ("velmora-test-unstarted-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    ~PrivateJackServer()
    {
        stop();
        releaseName();
        if (!log_.empty())
            std::remove(log_.c_str());
    }

    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    // Empty until start has taken a name; kept across stop and start.
    const std::string& name() const { return name_; }
    const Options& options() const { return options_; }

    // Starts the server (under the name held before, after a stop) and waits
    // until clients can connect. False, with a test failure that says why,
    // when it does not come up.
    bool start()
    {
        if (pid_ > 0)
            return true;
        std::string lastLog;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (lockFd_ < 0 && !takeName()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                continue;
            }
            switch (tryStart(lastLog)) {
            case Outcome::running:
                ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
                return true;
            case Outcome::failed:
                ADD_FAILURE() << "the JACK server " << name_ << " did not come up; jackd said:\n" << lastLog;
                return false;
            case Outcome::nameTaken:
                // A server outside the pool's locks has the name, or JACK's
                // registry is full: try again later, under another name
                // unless this one is kept for a restart.
                if (!restarting_)
                    releaseName();
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                break;
            }
        }
        ADD_FAILURE() << "no JACK server could be started within 180 s; jackd's last words:\n" << lastLog;
        return false;
    }

    // Stops the server and waits until it is gone; the name stays held, so
    // start brings up a server of the same name.
    void stop()
    {
        if (pid_ <= 0)
            return;
        stopProcess();
        restarting_ = true;
    }

    // What jackd wrote since it was last started, for a failing test's
    // report.
    std::string log() const { return log_.empty() ? std::string() : logText(); }

    bool isRunning()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

private:
    enum class Outcome
    {
        running,
        nameTaken,
        failed,
    };

    bool takeName()
    {
        for (int slot = 0; slot < NAME_POOL; ++slot) {
            const std::string path = "/tmp/velmora-jack-server-" + std::to_string(slot) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            lockFd_ = fd;
            name_ = "velmora-test-" + std::to_string(slot);
            return true;
        }
        return false;
    }

    void stopProcess()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // jackd unregisters and ends in well under a second; one that hangs
        // is killed (its registry entry heals at the name's next start).
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    void releaseName()
    {
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = -1;
        restarting_ = false;
    }

    // What a program writes to standard output ("running" from jack_wait -c).
    static std::string outputOf(const std::string& command)
    {
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return text;
        char buffer[256];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        ::pclose(pipe);
        return text;
    }

    static bool serverAnswers(const std::string& name)
    {
        return outputOf("JACK_NO_START_SERVER=1 /usr/bin/jack_wait -s '" + name + "' -c 2>/dev/null") ==
               "running\n";
    }

    std::string logText() const
    {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    Outcome tryStart(std::string& log)
    {
        if (serverAnswers(name_)) {
            log = "a server named " + name_ + " already runs";
            return Outcome::nameTaken;
        }
        if (log_.empty()) {
            char pattern[] = "/tmp/velmora-jackd-XXXXXX";
            const int fd = ::mkstemp(pattern);
            if (fd >= 0) {
                ::close(fd);
                log_ = pattern;
            }
        }
        const std::vector<std::string> arguments{"jackd",
                                                 "--no-realtime",
                                                 "--sync",
                                                 "--timeout",
                                                 "10000",
                                                 "--name",
                                                 name_,
                                                 "-d",
                                                 "dummy",
                                                 "-r",
                                                 std::to_string(options_.sampleRate),
                                                 "-p",
                                                 std::to_string(options_.period),
                                                 "-C",
                                                 std::to_string(options_.captureChannels),
                                                 "-P",
                                                 std::to_string(options_.playbackChannels)};
        if (!spawn("/usr/bin/jackd", arguments, log_, pid_)) {
            log = "cannot start /usr/bin/jackd (install jackd2; run scripts/setup.sh)";
            return Outcome::failed;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!isRunning())
                break;
            if (serverAnswers(name_)) {
                // Two starts of one name at once: the loser's jackd exits
                // at once, while the winner's server may already answer.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                if (isRunning())
                    return Outcome::running;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const bool wasRunning = isRunning();
        stopProcess();
        log = logText();
        if (!wasRunning && (log.find("already active") != std::string::npos ||
                            log.find("too many servers") != std::string::npos))
            return Outcome::nameTaken;
        return Outcome::failed;
    }

    static bool spawn(const char* path, const std::vector<std::string>& arguments, const std::string& log,
                      pid_t& pid)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const char* output = log.empty() ? "/dev/null" : log.c_str();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int error = ::posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            pid = -1;
        return error == 0;
    }

    Options options_;
    std::string name_;
    std::string log_;
    int lockFd_ = -1;
    bool restarting_ = false; // stopped once: start keeps the name
    pid_t pid_ = -1;
};

} // namespace testsupport

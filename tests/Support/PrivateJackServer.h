#pragma once

// A JACK server of the test's own: jackd with the dummy backend under a
// unique server name, so that tests never meet a server a user runs, nor one
// of a test running in parallel. The server name is put into
// JACK_DEFAULT_SERVER, where the JACK client library (and PortAudio's JACK
// host API, which uses it) looks for it; a client never starts a server of
// its own (JACK_NO_START_SERVER).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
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

    PrivateJackServer() : PrivateJackServer(Options()) {}

    explicit PrivateJackServer(const Options& options) : options_(options)
    {
        static std::atomic<int> serial{0};
        name_ = "velmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    ~PrivateJackServer() { stop(); }

    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    const std::string& name() const { return name_; }
    const Options& options() const { return options_; }

    // Starts the server and waits until clients can connect. False (with a
    // test failure that says why) when it does not come up.
    bool start()
    {
        const std::vector<std::string> arguments{"jackd", "-n",
                                                 name_,
                                                 "-r", // no real-time scheduling: the tests need none
                                                 "-d",    "dummy",
                                                 "-r",    std::to_string(options_.sampleRate),
                                                 "-p",    std::to_string(options_.period),
                                                 "-C",    std::to_string(options_.captureChannels),
                                                 "-P",    std::to_string(options_.playbackChannels)};
        if (!spawn("/usr/bin/jackd", arguments, true, pid_)) {
            ADD_FAILURE() << "cannot start /usr/bin/jackd (install jackd2; run scripts/setup.sh)";
            return false;
        }
        // jack_wait polls until the server answers or the time is up.
        pid_t waiter = -1;
        if (!spawn("/usr/bin/jack_wait", {"jack_wait", "-s", name_, "-w", "-t", "20"}, true, waiter)) {
            ADD_FAILURE() << "cannot run /usr/bin/jack_wait (install jackd2)";
            return false;
        }
        int status = 0;
        ::waitpid(waiter, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the JACK server " << name_ << " did not come up";
            stop();
            return false;
        }
        return true;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // jackd shuts down in well under a second; a hung one is killed.
        for (int i = 0; i < 100; ++i) {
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

private:
    static bool spawn(const char* path, const std::vector<std::string>& arguments, bool quiet, pid_t& pid)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        const int error = ::posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            pid = -1;
        return error == 0;
    }

    Options options_;
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace testsupport

#pragma once

// A private JACK server for tests that need real MIDI (and, later, audio)
// ports: jackd2 with the dummy backend, under a name of its own, started for
// the test and stopped after it. Tests derive their fixture from
// JackServerFixture, or hold a JackServer where a fixture does not fit.
//
// What this sandbox (and CI) needed for jackd to run:
// - the dummy backend (-d dummy): there is no sound card;
// - no real-time scheduling (--no-realtime): the request is refused without
//   the privilege, and jackd would give up;
// - JACK_NO_AUDIO_RESERVATION=1: jackd would otherwise ask the session bus to
//   reserve an audio device, and there is no session bus;
// - synchronous mode (--sync, unless a test asks otherwise): in JACK's
//   default asynchronous mode a client
//   cycle that ends late (as on a loaded CI machine without real-time
//   scheduling) can lose the MIDI it wrote in that cycle;
// - a long client timeout (--timeout 10000 ms): a test process slowed down
//   by a sanitizer on a busy machine would otherwise be thrown out of the
//   graph as a zombie, and its ports with it;
// - JACK_NO_START_SERVER=1 for every client, so that nothing starts a second
//   server behind the test's back, and JACK_DEFAULT_SERVER naming this one
//   for the clients in the test process and in its peers.

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

// What a private server is started with (JackServer::Options).
struct JackServerOptions
{
    int sampleRate;
    int period;
    int captureChannels;
    int playbackChannels;
    // Asynchronous, the server never waits for a late client: a test
    // that loses nothing by a late cycle (no MIDI checked) can take this,
    // since a synchronous server held up by a starved client refuses
    // every new client after five seconds.
    bool synchronous = true;
};

class JackServer
{
public:
    static constexpr int SAMPLE_RATE = 48000;
    // 256 frames at 48 kHz: a cycle of 5.3 ms, the resolution of the time
    // stamps peers such as jack_midi_dump see. Shorter cycles wake every
    // client of a synchronous server more often, which a busy machine pays
    // for with stalls.
    static constexpr int PERIOD_FRAMES = 256;
    // JACK keeps at most 8 servers per user in its shared registry, and
    // reclaims the entry of a server that died without unregistering only
    // when a server of the same name starts. Taking names from a small pool
    // keeps the tests' entries few and lets them heal themselves. Each name
    // is held with a lock file while its server runs, so that two tests never
    // start servers of one name: the second jackd would take over the first
    // one's socket before it found the name in use. The lock goes with the
    // test process however it ends.
    static constexpr int NAME_POOL = 6;

    using Options = JackServerOptions;
    static constexpr Options DEFAULT_OPTIONS{SAMPLE_RATE, PERIOD_FRAMES, 2, 2};

    ~JackServer() { stop(); }

    // Starts the server and points this process's JACK clients at it. An
    // empty result means it runs; otherwise the text says why not. When all
    // of JACK's server slots are taken (tests running in parallel), waits for
    // one to come free.
    std::string start(const Options& options = DEFAULT_OPTIONS)
    {
        options_ = options;
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        std::string lastLog;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < giveUp) {
            for (int slot = 0; slot < NAME_POOL; ++slot) {
                if (!lockSlot(slot))
                    continue;
                name_ = "velmora-test-" + std::to_string(slot);
                const Outcome outcome = tryStart(lastLog);
                if (outcome == Outcome::running) {
                    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
                    return {};
                }
                unlockSlot();
                if (outcome == Outcome::failed)
                    return "jackd did not come up; its output:\n" + lastLog;
            }
            // Every name is in use or JACK's registry is full: wait for
            // another test's server to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return "no JACK server slot came free; jackd's last output:\n" + lastLog;
    }

    // Stops the server, giving it time to unregister from JACK's registry.
    void stop()
    {
        process_.stop(std::chrono::milliseconds(15000));
        process_.removeOutput();
        unlockSlot();
    }

    const std::string& name() const { return name_; }
    bool isRunning() { return process_.isRunning(); }
    // The server's process, for a test that ends it by a signal of its own.
    pid_t pid() const { return process_.pid(); }
    // What jackd has written so far: where a stalled server says why.
    std::string log() const { return process_.output(); }

private:
    enum class Outcome
    {
        running,
        nameOrSlotTaken,
        failed,
    };

    bool lockSlot(int slot)
    {
        const std::string path = "/tmp/velmora-jack-server-" + std::to_string(slot) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        lockFd_ = fd;
        return true;
    }

    void unlockSlot()
    {
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = -1;
    }

    static bool serverAnswers(const std::string& name)
    {
        return jackToolOutput("jack_wait -s '" + name + "' -c") == "running\n";
    }

    Outcome tryStart(std::string& log)
    {
        // A server of this name already runs for another test.
        if (serverAnswers(name_))
            return Outcome::nameOrSlotTaken;
        std::vector<std::string> command{"jackd", "--no-realtime", "--timeout", "10000", "--name", name_};
        if (options_.synchronous)
            command.push_back("--sync");
        for (const std::string& argument :
             {std::string("-d"), std::string("dummy"), std::string("-r"), std::to_string(options_.sampleRate),
              std::string("-p"), std::to_string(options_.period), std::string("-C"),
              std::to_string(options_.captureChannels), std::string("-P"), std::to_string(options_.playbackChannels)})
            command.push_back(argument);
        if (!process_.start(command)) {
            log = "jackd could not be started (install jackd2; run scripts/setup.sh)";
            return Outcome::failed;
        }
        // jack_wait answers "running" once a client can connect, and "not
        // running" before.
        const bool up = waitUntil([this] { return !process_.isRunning() || serverAnswers(name_); },
                                  std::chrono::seconds(30), HEAVY_POLL);
        // Two tests that chose the same name at once: the loser's jackd
        // exits at once, while the winner's server may already answer.
        if (up && process_.isRunning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (process_.isRunning())
                return Outcome::running;
        }
        log = process_.output();
        stop();
        if (log.find("already active") != std::string::npos)
            return Outcome::nameOrSlotTaken;
        return Outcome::failed;
    }

    Options options_ = DEFAULT_OPTIONS;
    std::string name_;
    ChildProcess process_;
    int lockFd_ = -1;
};

// One private server per test: each test runs in a process of its own, so
// the server lives exactly as long as the test.
class JackServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string failure = server_.start(serverOptions());
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void TearDown() override { server_.stop(); }

    // What the server runs with; a fixture whose tests need another period
    // or rate says so here.
    virtual JackServerOptions serverOptions() const { return JackServer::DEFAULT_OPTIONS; }

    JackServer server_;
};

} // namespace testsupport

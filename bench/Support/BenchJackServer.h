#pragma once

// The private JACK server a benchmark runs the engine on: jackd with the
// dummy backend under a name of its own, for this process's JACK clients.
//
// Benchmarks are run pinned to one core (taskset), and a child inherits its
// parent's affinity: a jackd started as it is would share that core with the
// benchmark's own threads, and the xruns it reports would be the benchmark's
// doing. So the server is given every CPU the machine allows before it
// starts. It runs with real-time scheduling (and its clients' process
// threads with it) when the system grants that to this process, else
// without; realTime() says which, for the report.

#include "Support/ChildProcess.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace benchjack {

// True when this process may run a thread with SCHED_FIFO.
inline bool realTimeAllowed()
{
    bool allowed = false;
    std::thread probe([&] {
        sched_param parameter{};
        parameter.sched_priority = 10;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
    });
    probe.join();
    return allowed;
}

// Every CPU: the kernel keeps those that are online and that the process's
// cpuset allows. Runs in the server's child before the exec, so only a
// system call.
inline void allowEveryCpu()
{
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &every);
    ::sched_setaffinity(0, sizeof every, &every);
}

// The CPUs a process (0: this one) may run on, as "0-3,5"; "?" when they
// cannot be read.
inline std::string cpuList(pid_t pid = 0)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(pid, sizeof set, &set) != 0)
        return "?";
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!text.empty())
            text += ',';
        text += std::to_string(cpu);
        if (last > cpu)
            text += '-' + std::to_string(last);
        cpu = last;
    }
    return text;
}

class Server
{
public:
    Server(int sampleRate, int periodFrames, int channels = 2)
        : sampleRate_(sampleRate), periodFrames_(periodFrames), channels_(channels)
    {
    }
    ~Server() { stop(); }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts the server, waits until clients can connect and points this
    // process's JACK clients at it. An empty result means it runs; otherwise
    // the text says why not.
    std::string start()
    {
        name_ = "velmora-bench-" + std::to_string(::getpid());
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        realTime_ = realTimeAllowed();
        std::vector<std::string> arguments{"jackd"};
        if (realTime_)
            arguments.insert(arguments.end(), {"--realtime", "--realtime-priority", "70"});
        else
            arguments.push_back("--no-realtime");
        const std::string channels = std::to_string(channels_);
        arguments.insert(arguments.end(), {"--sync", "--timeout", "10000", "--name", name_, "-d", "dummy", "-r",
                                           std::to_string(sampleRate_), "-p", std::to_string(periodFrames_),
                                           "-C", channels, "-P", channels});
        if (!process_.start(arguments, &allowEveryCpu))
            return "jackd could not be started";
        const bool up = testsupport::waitUntil(
            [&] {
                return !process_.isRunning() ||
                       testsupport::jackToolOutput("jack_wait -s '" + name_ + "' -c") == "running\n";
            },
            std::chrono::seconds(30), testsupport::HEAVY_POLL);
        if (!up || !process_.isRunning())
            return "jackd did not come up: " + process_.output();
        return {};
    }

    // Stops the server, giving it time to unregister from JACK's registry.
    void stop()
    {
        process_.stop(std::chrono::milliseconds(15000));
        process_.removeOutput();
    }

    bool realTime() const { return realTime_; }
    const std::string& name() const { return name_; }
    // The CPUs jackd may run on.
    std::string cpus() const { return process_.pid() > 0 ? cpuList(process_.pid()) : "?"; }

private:
    int sampleRate_;
    int periodFrames_;
    int channels_;
    bool realTime_ = false;
    std::string name_;
    testsupport::ChildProcess process_;
};

} // namespace benchjack

#pragma once

// Runs Pure Data (`pd -batch`, Debian's puredata-core, installed by
// scripts/setup-bench.sh) as the peer a benchmark compares against, and the
// small pieces every such comparison needs: one core for the whole run, the
// fastest of several tries, table cells for figures that may be missing.

#include "Support/ProcessTimes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace puredata {

// What one Pd run left: its output (stdout and stderr), whether it exited
// with status 0, and the CPU seconds (user and system) its process used.
struct Run
{
    std::string output;
    bool succeeded = false;
    double cpuSeconds = 0.0;
};

// Runs `pd -batch` on a patch at 48 kHz without audio, MIDI, GUI or
// preferences; nothing when Pd could not be started.
inline std::optional<Run> runBatch(const std::string& patchPath)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> arguments{"pd",     "-nogui", "-noaudio", "-nomidi", "-noprefs",
                                       "-batch", "-r",     "48000",    "-open",   patchPath};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "pd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    Run run;
    if (spawned == 0) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
            run.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpuSeconds = cpuSecondsOf(usage);
    return run;
}

// Pd patches written to a private temporary folder, removed with it.
class PatchFolder
{
public:
    explicit PatchFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            folder_ = pattern;
    }
    ~PatchFolder()
    {
        for (const std::string& path : paths_)
            std::remove(path.c_str());
        if (!folder_.empty())
            rmdir(folder_.c_str());
    }
    PatchFolder(const PatchFolder&) = delete;
    PatchFolder& operator=(const PatchFolder&) = delete;

    bool usable() const { return !folder_.empty(); }

    // Writes a patch and returns its path (empty when the folder is unusable).
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string file = path(name);
        if (!file.empty())
            std::ofstream(file) << text;
        return file;
    }

    // The path of a file in the folder that a Pd run will write (removed
    // with the folder); empty when the folder is unusable.
    std::string path(const std::string& name)
    {
        if (folder_.empty())
            return {};
        paths_.push_back(folder_ + "/" + name);
        return paths_.back();
    }

private:
    std::string folder_;
    std::vector<std::string> paths_;
};

inline void keepFastest(std::optional<double>& fastest, std::optional<double> seconds)
{
    if (seconds && (!fastest || *seconds < *fastest))
        fastest = seconds;
}

// A table cell: the value times scale in format, or "-" where it is missing.
inline std::string cell(std::optional<double> value, const char* format, double scale = 1.0)
{
    char text[32];
    if (value)
        std::snprintf(text, sizeof text, format, *value * scale);
    else
        std::snprintf(text, sizeof text, "%s", "-");
    return std::string(text);
}

inline std::optional<double> ratio(std::optional<double> a, std::optional<double> b)
{
    return a && b ? std::optional<double>(*a / *b) : std::nullopt;
}

inline void sayWhenPdDidNotRun(bool ran)
{
    if (!ran)
        std::printf("Pd did not run: `pd` (Debian's puredata-core, installed by scripts/setup-bench.sh) "
                    "is needed for its column.\n");
}

// Pins this process (and the Pd processes it starts, which inherit it) to
// the last CPU it may run on; that CPU, or -1 when the affinity could not be
// read or set.
inline int pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

// The main of a benchmark program that ends with a comparison against Pd:
// pinned to one core, Google Benchmark's own benchmarks first, then
// compare(the CPU pinned to).
// The same with a comparison that checks its outputs first: its status
// (non-zero when a check failed) is the program's.
inline int benchmarkMainWithComparison(int argc, char** argv, int (*compare)(int cpu))
{
    const int cpu = pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return compare(cpu);
}

// As above, with the outputs checked first: check runs before Google
// Benchmark times anything, and when it fails the run ends there with a
// non-zero status.
inline int benchmarkMainCheckedFirst(int argc, char** argv, bool (*check)(int cpu), int (*compare)(int cpu))
{
    const int cpu = pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!check(cpu)) {
        std::printf("An output check failed: nothing is timed.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return compare(cpu);
}

inline int benchmarkMainWithComparison(int argc, char** argv, void (*compare)(int cpu))
{
    const int cpu = pinToOneCore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare(cpu);
    return 0;
}

} // namespace puredata

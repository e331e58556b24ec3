/*
 * Sends each log line to standard error and keeps the newest ones in a process-wide state, whose
 * single mutex every public method holds while it works.
 */
#include "Portable/Foundation/ProgramLog.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

namespace {

struct LogState
{
    std::mutex mutex;
    std::deque<std::string> lines;
    std::set<std::string> causes;
};

// Never destroyed: libraries report from their own threads and from static
// destructors, also while the process ends.
LogState& state()
{
    static LogState* log = new LogState;
    return *log;
}

// The caller must already hold log.mutex; locking it again here would deadlock, since std::mutex
// is not recursive.
void writeLocked(LogState& log, std::string line)
{
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::fprintf(stderr, "Velmora: %s\n", line.c_str());
    std::fflush(stderr);
    log.lines.push_back(std::move(line));
    if (log.lines.size() > ProgramLog::KEPT_LINES)
        log.lines.pop_front();
}

} // namespace

void ProgramLog::write(const std::string& line)
{
    LogState& log = state();
    std::lock_guard<std::mutex> lock(log.mutex);
    writeLocked(log, line);
}

bool ProgramLog::writeOnce(const std::string& cause, const std::string& line)
{
    LogState& log = state();
    std::lock_guard<std::mutex> lock(log.mutex);
    // The cause is recorded under the same lock that covers the write, so two threads reporting it
    // at once still produce one line.
    if (!log.causes.insert(cause).second)
        return false;
    writeLocked(log, line);
    return true;
}

std::vector<std::string> ProgramLog::recentLines()
{
    LogState& log = state();
    std::lock_guard<std::mutex> lock(log.mutex);
    return std::vector<std::string>(log.lines.begin(), log.lines.end());
}

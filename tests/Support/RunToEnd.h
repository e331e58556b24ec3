#pragma once

// A command a test runs to its end and then reads: its output and its exit
// status.

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace testsupport {

// Runs the command line (arguments[0] searched in PATH) until it ends, at
// most for limit, looking every interval; its output, with its exit status
// in status: -1 when it was still running at the limit (it is stopped then)
// or ended by a signal.
inline std::string runToEnd(const std::vector<std::string>& arguments, int& status,
                            std::chrono::milliseconds limit,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(20))
{
    ChildProcess child;
    EXPECT_TRUE(child.start(arguments));
    const auto end = std::chrono::steady_clock::now() + limit;
    while (child.isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(interval);
    status = -1;
    if (child.isRunning()) {
        // The command leads a process group of its own. Stopping it alone
        // would leave what it started running: xvfb-run's X server and the
        // program its script started in the background, which ignore the
        // SIGINT a stop begins with. The whole group goes, and whatever
        // outlasts the stop is killed.
        const pid_t group = child.pid();
        ::kill(-group, SIGTERM);
        child.stop();
        ::kill(-group, SIGKILL);
    } else if (WIFEXITED(child.waitStatus())) {
        status = WEXITSTATUS(child.waitStatus());
    }
    return child.output();
}

} // namespace testsupport

#pragma once

#include <sys/wait.h>

namespace testsupport {

// A sanitizer installs its handlers before ours, so a fault the program's
// own handlers do not own is passed on to it: it reports the fault (or, for a
// null write in the test's own code, the undefined-behaviour check reports
// the write) and ends the process with its own exit status.
#if defined(__SANITIZE_THREAD__)
constexpr bool sanitizerEndsTheProcess = true;
constexpr int sanitizerExitStatus = 66;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizerEndsTheProcess = true;
constexpr int sanitizerExitStatus = 1;
#else
constexpr bool sanitizerEndsTheProcess = false;
constexpr int sanitizerExitStatus = 0;
#endif

// The process ends of the fault: killed by its signal, or in a sanitizer
// build by the sanitizer's report of it.
class DiesOfFault
{
public:
    explicit DiesOfFault(int signalNumber) : signalNumber_(signalNumber) {}
    bool operator()(int status) const
    {
        if (sanitizerEndsTheProcess)
            return WIFEXITED(status) && WEXITSTATUS(status) == sanitizerExitStatus;
        return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber_;
    }

private:
    int signalNumber_;
};

// What the dying process writes of the fault: nothing of ours to match
// without a sanitizer, the sanitizer's report with one.
inline const char* const faultReport = sanitizerEndsTheProcess ? "Sanitizer|runtime error" : "";

} // namespace testsupport

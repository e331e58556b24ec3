#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include "Portable/Foundation/ProgramLog.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>

namespace {

std::atomic<unsigned> clientsClosedByLibrary{0};

// What the library says just before it closes every client it still has.
constexpr const char* clientsClosedReport = "Jack server was closed but clients are still allocated";

// ALSA reports one problem (a missing card, say) through every function that
// trips over it while it reads its configuration and probes its devices; each
// function's first report says what it could not do.
void alsaReport(const char* file, int, const char* function, int error, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::string line = std::string("ALSA: ") + text;
    if (error != 0)
        line += std::string(" (") + snd_strerror(error) + ")";
    const std::string cause =
        std::string("ALSA ") + (file != nullptr ? file : "") + " " + (function != nullptr ? function : "");
    ProgramLog::writeOnce(cause, line);
}

void jackReport(const char* kind, const char* text)
{
    if (text == nullptr)
        return;
    if (std::strstr(text, clientsClosedReport) != nullptr)
        clientsClosedByLibrary.fetch_add(1, std::memory_order_acq_rel);
    std::string cause = std::string("JACK ") + kind + " ";
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            cause += *c;
    ProgramLog::writeOnce(cause, std::string("JACK: ") + text);
}

// The JACK library ends the threads of a client whose open the server refused
// (a busy server refuses some) with an asynchronous cancel, which may find
// the thread in the middle of a report: a cancel landing in the log's
// bookkeeping or in the C library ends the whole process. So a report runs
// to its end with cancelling held off, and a cancel that came meanwhile takes
// the thread once the report is done.
void jackReportWhole(const char* kind, const char* text)
{
    int previous = PTHREAD_CANCEL_ENABLE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    jackReport(kind, text);
    ::pthread_setcancelstate(previous, nullptr);
}

} // namespace

void routeAudioLibraryMessagesToLog()
{
    snd_lib_error_set_handler(&alsaReport);
    jack_set_error_function([](const char* text) { jackReportWhole("error", text); });
    jack_set_info_function([](const char* text) { jackReportWhole("info", text); });
}

unsigned jackClientsClosedByLibrary()
{
    return clientsClosedByLibrary.load(std::memory_order_acquire);
}

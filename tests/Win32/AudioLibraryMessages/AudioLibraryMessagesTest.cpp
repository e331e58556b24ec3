// What ALSA and JACK report, once routed, reaches the program's log with one
// line per cause, however often the library repeats it. The reports are made
// through the libraries' own report functions, as their code makes them.

#include "Portable/Foundation/ProgramLog.h"
#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

TEST(AudioLibraryMessagesTest, EachCauseTakesOneLineOfTheLog)
{
    routeAudioLibraryMessagesToLog();
    const std::size_t before = ProgramLog::recentLines().size();

    // ALSA without a card: every device it looks for is unknown, and the
    // configuration cannot name a card.
    snd_lib_error("pcm.c", 2666, "snd_pcm_open_noupdate", 0, "Unknown PCM %s", "cards.pcm.front");
    snd_lib_error("pcm.c", 2666, "snd_pcm_open_noupdate", 0, "Unknown PCM %s", "cards.pcm.rear");
    snd_lib_error("confmisc.c", 855, "parse_card", -ENOENT, "cannot find card '%d'", 0);
    snd_lib_error("confmisc.c", 855, "parse_card", -ENOENT, "cannot find card '%d'", 0);
    // JACK without a server, asked three times.
    for (const char* report : {"Cannot connect to server socket err = 2", "Cannot connect to server socket err = 111",
                               "Cannot connect to server socket err = 2"})
        jack_error_callback(report);
    jack_info_callback("jack server is not running or cannot be started");
    jack_info_callback("jack server is not running or cannot be started");

    const std::vector<std::string> lines = ProgramLog::recentLines();
    ASSERT_GE(lines.size(), before);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{"ALSA: Unknown PCM cards.pcm.front",
                                        "ALSA: cannot find card '0' (No such file or directory)",
                                        "JACK: Cannot connect to server socket err = 2",
                                        "JACK: jack server is not running or cannot be started"}));
}

// JACK's library cancels its own threads asynchronously (those of a client
// whose open the server refused), also while such a thread is reporting. The
// report then still reaches the log whole, and the cancel, not lost, ends
// the thread after it. The reporting thread is held inside its write to
// standard error, a full pipe, when the cancel comes.
struct CancelledReporter
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> ranPastTheCancel{false};
    const char* report = nullptr;

    static void* run(void* self)
    {
        auto* reporter = static_cast<CancelledReporter*>(self);
        ::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        reporter->tid.store(::gettid());
        jack_error_callback(reporter->report);
        // Where the library's thread would next wait for the server.
        ::pthread_testcancel();
        reporter->ranPastTheCancel.store(true);
        return nullptr;
    }
};

char threadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(AudioLibraryMessagesTest, AReportUnderWayWhenJackCancelsItsThreadIsWrittenWhole)
{
    routeAudioLibraryMessagesToLog();
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    // Fill the pipe, then make it standard error: the report's write blocks.
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string filler(4096, 'x');
    while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
    }
    while (::write(pipeEnds[1], filler.data(), 1) > 0) {
    }
    ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, 0), 0);
    ASSERT_EQ(::dup2(pipeEnds[1], STDERR_FILENO), STDERR_FILENO);

    CancelledReporter reporter;
    reporter.report = "JackSocketClientChannel read fail (cancelled reporter)";
    pthread_t thread;
    ASSERT_EQ(::pthread_create(&thread, nullptr, &CancelledReporter::run, &reporter), 0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((reporter.tid.load() == 0 || threadState(reporter.tid.load()) != 'S') &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool blocked = reporter.tid.load() != 0 && threadState(reporter.tid.load()) == 'S';
    EXPECT_EQ(::pthread_cancel(thread), 0);

    // Drain the pipe until the report's line has come through, or for a
    // while when the cancel cut it off.
    std::string written;
    const std::string expected = std::string("Velmora: JACK: ") + reporter.report + "\n";
    const auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    while (written.find(expected) == std::string::npos && std::chrono::steady_clock::now() < drainUntil) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0)
            written.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(::pthread_join(thread, nullptr), 0);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    ASSERT_TRUE(blocked) << "the reporting thread never blocked in its write";
    EXPECT_FALSE(reporter.ranPastTheCancel.load()) << "the cancel was lost";
    EXPECT_NE(written.find(expected), std::string::npos) << "the report was cut off on standard error";
    const std::vector<std::string> lines = ProgramLog::recentLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("JACK: ") + reporter.report), lines.end())
        << "the report never reached the log";
}

} // namespace

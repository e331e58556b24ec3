// What ALSA and JACK report, once routed, reaches the program's log with one
// line per cause, however often the library repeats it. The reports are made
// through the libraries' own report functions, as their code makes them.

#include "Portable/Foundation/ProgramLog.h"
#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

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

} // namespace

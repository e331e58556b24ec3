// Once the JACK library has taken its server for gone (the server stopped, or
// refused a connection while busy), the next client the process opens makes
// the library close and free every client the process still has: the
// watch's among them. The watch must then leave its freed client alone;
// closing it would close whatever the library has made at the same address
// since (the next client, here) or write to freed memory.

#include "Support/JackServerFixture.h"
#include "Win32/Audio/JackServerWatch.h"
#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using testsupport::jackToolOutput;
using testsupport::waitUntil;

class JackServerWatchTest : public testsupport::JackServerFixture
{
};

TEST_F(JackServerWatchTest, AClientTheLibraryClosedItselfIsNotClosedAgain)
{
    routeAudioLibraryMessagesToLog();
    auto watch = std::make_unique<JackServerWatch>();
    ASSERT_FALSE(watch->serverStopped());
    const unsigned closedBefore = jackClientsClosedByLibrary();

    server_.stop();
    ASSERT_TRUE(waitUntil([&] { return watch->serverStopped(); }, std::chrono::seconds(30)));
    const std::string failure = server_.start();
    ASSERT_EQ(failure, "");

    jack_status_t status{};
    jack_client_t* next = jack_client_open("next", JackNoStartServer, &status);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(jackClientsClosedByLibrary(), closedBefore + 1);

    watch.reset();
    // The next client is still open: it keeps its name, and the server
    // activates it and takes its port.
    EXPECT_EQ(std::string(jack_get_client_name(next)), "next");
    ASSERT_EQ(jack_activate(next), 0);
    EXPECT_NE(jack_port_register(next, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0), nullptr);
    EXPECT_NE(jackToolOutput("jack_lsp").find("next:in"), std::string::npos);
    EXPECT_EQ(jack_client_close(next), 0);
}

} // namespace

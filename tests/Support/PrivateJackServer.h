#pragma once

// The audio tests' view of a private JACK server: a JackServer with the
// sample rate, period and channel counts a test asks for, whose failure to
// start is a test failure. Until it starts, it points this process's JACK
// clients at a name no server has, so a test can also show what the program
// does when no server answers.

#include "Support/JackServerFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace testsupport {

class PrivateJackServer
{
public:
    using Options = JackServer::Options;

    PrivateJackServer() : PrivateJackServer(JackServer::DEFAULT_OPTIONS) {}

    explicit PrivateJackServer(const Options& options) : options_(options)
    {
        // No server ever registers this name, so it takes none of JACK's
        // eight registry entries.
        name_ = "velmora-test-absent-" + std::to_string(::getpid());
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    PrivateJackServer(const PrivateJackServer&) = delete;
    PrivateJackServer& operator=(const PrivateJackServer&) = delete;

    const std::string& name() const { return name_; }
    const Options& options() const { return options_; }

    // Starts the server and waits until clients can connect. False (with a
    // test failure that says why) when it does not come up.
    bool start()
    {
        const std::string failure = server_.start(options_);
        if (!failure.empty()) {
            ADD_FAILURE() << failure;
            return false;
        }
        name_ = server_.name();
        return true;
    }

    void stop() { server_.stop(); }
    pid_t pid() const { return server_.pid(); }
    std::string log() const { return server_.log(); }

private:
    Options options_;
    std::string name_;
    JackServer server_;
};

} // namespace testsupport

// The standby signal heard on a private message bus that stands in for the
// system bus (each test runs in a process of its own, so the bus the toolkit
// caches is the test's own), sent by dbus-send.
#include "Qt/MainWindow/PowerEvents.h"

#include "Support/ChildProcess.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/types.h>

namespace {

class PrivateBus
{
public:
    PrivateBus()
    {
        std::istringstream lines(
            testsupport::commandOutput("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        std::getline(lines, address_);
        std::string pid;
        std::getline(lines, pid);
        if (!pid.empty())
            pid_ = static_cast<pid_t>(std::stol(pid));
    }
    ~PrivateBus()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = 0;
};

bool sendPrepareForSleep(bool sleeping)
{
    const std::string command = std::string("dbus-send --system --type=signal /org/freedesktop/login1 "
                                            "org.freedesktop.login1.Manager.PrepareForSleep boolean:") +
                                (sleeping ? "true" : "false") + " 2>&1; echo status=$?";
    const std::string output = testsupport::commandOutput(command);
    return output.find("status=0") != std::string::npos;
}

TEST(PowerEventsTest, TheLoginManagersSignalTellsSleepAndWaking)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    LogindPowerEvents events;
    ASSERT_TRUE(events.isListening());
    QSignalSpy suspending(&events, &PowerEvents::suspending);
    QSignalSpy resumed(&events, &PowerEvents::resumed);

    ASSERT_TRUE(sendPrepareForSleep(true));
    ASSERT_TRUE(suspending.wait(5000));
    EXPECT_EQ(resumed.count(), 0);

    ASSERT_TRUE(sendPrepareForSleep(false));
    ASSERT_TRUE(resumed.wait(5000));
    EXPECT_EQ(suspending.count(), 1);
}

TEST(PowerEventsTest, WithoutASystemBusNothingIsHeard)
{
    // In a fresh process: the toolkit keeps the first system bus it met.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-bus", 1);
            LogindPowerEvents events;
            // Straight out: the toolkit's statics are not for a child to tear down.
            std::_Exit(events.isListening() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

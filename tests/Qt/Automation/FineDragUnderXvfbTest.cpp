// The fine drag on a real X server: the peer drags with the X pointer
// driven by xdotool and checks, with xdotool, that the pointer is kept on
// the item while the item moves a tenth of the pointer's movement.

#include "Support/XvfbServerNumber.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string run(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output.append(buffer);
    status = pclose(pipe);
    return output;
}

TEST(FineDragUnderXvfb, XdotoolSeesThePointerKeptOnTheItem)
{
    // The peer runs with the toolkit's X platform on a server of its own,
    // with a session bus address where nothing answers.
    std::string command = "env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ";
    command.append("xvfb-run -a -n " + testsupport::xvfbServerNumber() +
                   " -s '-nolisten tcp -screen 0 800x600x24' '");
    command.append(VELMORA_FINE_DRAG_PEER).append("' 2>&1");
    int status = 0;
    const std::string output = run(command, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("ok 4"), std::string::npos) << output;
}

} // namespace

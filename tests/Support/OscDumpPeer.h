#pragma once

// liblo's oscdump as the real receiver of OSC over UDP. It listens on a port
// of its own; tests send to it on 127.0.0.1 only. Each message is printed as
// "<receive time tag> <address> <type tags> <arguments...>".

#include "Support/ChildProcess.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

struct DumpedOscMessage
{
    // When oscdump received it, in seconds of its NTP time tag.
    double receiveTime = 0.0;
    std::string address;
    std::string types;
    std::vector<std::string> arguments;
};

class OscDumpPeer
{
public:
    // Starts oscdump on a free UDP port. Empty on success, else why not.
    std::string start()
    {
        port_ = freeUdpPort();
        if (port_ == 0)
            return "no free UDP port on 127.0.0.1";
        if (!process_.start({"oscdump", "-L", std::to_string(port_)}))
            return "oscdump could not be started (install liblo-tools)";
        // oscdump prints nothing until a message comes: give it its socket
        // by waiting until the port is taken.
        const bool bound = waitUntil([this] { return !process_.isRunning() || !portIsFree(port_); });
        if (!bound || !process_.isRunning())
            return "oscdump did not start; its output:\n" + process_.output();
        return {};
    }

    void stop() { process_.stop(); }

    int port() const { return port_; }

    std::vector<DumpedOscMessage> messages() const { return parse(process_.output()); }

    bool waitForMessages(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(30000))
    {
        return waitUntil([&] { return messages().size() >= count; }, timeout);
    }

    std::string rawOutput() const { return process_.output(); }

    static std::vector<DumpedOscMessage> parse(const std::string& text)
    {
        std::vector<DumpedOscMessage> messages;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string timeTag;
            DumpedOscMessage message;
            if (!(words >> timeTag >> message.address) || message.address.empty() ||
                message.address[0] != '/')
                continue;
            const std::size_t dot = timeTag.find('.');
            if (dot == std::string::npos)
                continue;
            const double seconds = double(std::stoull(timeTag.substr(0, dot), nullptr, 16));
            const double fraction = double(std::stoull(timeTag.substr(dot + 1), nullptr, 16)) / 4294967296.0;
            message.receiveTime = seconds + fraction;
            words >> message.types;
            std::string argument;
            while (words >> argument)
                message.arguments.push_back(argument);
            messages.push_back(message);
        }
        return messages;
    }

private:
    static bool portIsFree(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return free;
    }

    static int freeUdpPort()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    int port_ = 0;
    ChildProcess process_;
};

} // namespace testsupport

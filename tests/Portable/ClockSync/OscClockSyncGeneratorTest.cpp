#include "Portable/ClockSync/OscClockSyncGenerator.h"

#include "Support/OscDumpPeer.h"
#include "Support/TestTimeSources.h"

#include <gtest/gtest.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>
#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::ManualTimeSource;

// The span of a record that speaks for the transport through a whole test,
// as if the audio thread wrote the same state at every period.
constexpr double wholeTest = 10.0;

struct OscMessage
{
    std::string address;
    int32_t pulse = 0;
    float zero = -1.0f;
    float secondsUntilPulse = -1.0f;
    int argumentCount = 0;
};

// A UDP socket on 127.0.0.1 that the generator sends to; datagrams are parsed
// with oscpack's reader.
class OscReceiver
{
public:
    OscReceiver()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        timeval wait{0, 200000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }

    ~OscReceiver() { ::close(fd_); }

    int port() const { return port_; }

    // Every datagram that has arrived, parsed.
    std::vector<OscMessage> take()
    {
        std::vector<OscMessage> messages;
        char buffer[2048];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                break;
            osc::ReceivedPacket packet(buffer, static_cast<osc::osc_bundle_element_size_t>(got));
            osc::ReceivedMessage received(packet);
            OscMessage message;
            message.address = received.AddressPattern();
            message.argumentCount = int(received.ArgumentCount());
            if (message.argumentCount == 3) {
                auto arguments = received.ArgumentStream();
                arguments >> message.pulse >> message.zero >> message.secondsUntilPulse >> osc::EndMessage;
            }
            messages.push_back(message);
        }
        return messages;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class OscClockSyncGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket_ = std::make_unique<UdpTransmitSocket>(IpEndpointName("127.0.0.1", receiver_.port()));
        generator_.prepare(&time_, socket_.get());
    }

    // Ticks every millisecond from the current time up to until.
    void tickUntil(double until)
    {
        double now = time_.currentTime();
        while (now < until - 1e-9) {
            now += 0.001;
            time_.set(now);
            generator_.timerTick();
        }
    }

    // Lets the datagrams of the last ticks arrive.
    std::vector<OscMessage> received()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return receiver_.take();
    }

    OscReceiver receiver_;
    std::unique_ptr<UdpTransmitSocket> socket_;
    ManualTimeSource time_{10.0};
    OscClockSyncGenerator generator_;
};

TEST_F(OscClockSyncGeneratorTest, PlaybackSendsStartThenEachPulseWithTheTimeUntilIt)
{
    generator_.timerTick();
    EXPECT_TRUE(received().empty()) << "nothing before the first transport record";

    ASSERT_TRUE(generator_.writeTransportState(10.0, 0.0, 120.0, true, wholeTest));
    generator_.timerTick();
    tickUntil(10.1);
    const std::vector<OscMessage> messages = received();

    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].address, "/t_start");
    EXPECT_EQ(messages[0].pulse, 0);
    EXPECT_EQ(messages[0].zero, 0.0f);
    EXPECT_EQ(messages[0].secondsUntilPulse, 0.0f);
    // At 120 beats per minute a pulse every 20.83 ms; each is announced by
    // the first tick after its predecessor, with the time left until it.
    const double pulsePeriod = 60.0 / (120.0 * 24.0);
    for (size_t k = 1; k < messages.size(); ++k) {
        EXPECT_EQ(messages[k].address, "/t_pulse");
        EXPECT_EQ(messages[k].pulse, int32_t(k));
        EXPECT_EQ(messages[k].argumentCount, 3);
        EXPECT_GT(messages[k].secondsUntilPulse, 0.0f);
        EXPECT_LE(messages[k].secondsUntilPulse, float(pulsePeriod));
        // Sent at the tick just after pulse k - 1: the tick's time plus the
        // offset lands on pulse k.
        const double tick = std::floor((double(k - 1) * pulsePeriod) / 0.001 + 1e-6) * 0.001 + 0.001;
        EXPECT_NEAR(tick + messages[k].secondsUntilPulse, double(k) * pulsePeriod, 1e-6) << k;
    }
}

TEST_F(OscClockSyncGeneratorTest, StopIsSentAtOnceAndThenRepeatedEveryFiftyOneMilliseconds)
{
    ASSERT_TRUE(generator_.writeTransportState(10.0, 0.0, 120.0, true, wholeTest));
    tickUntil(10.05);
    ASSERT_FALSE(received().empty());
    ASSERT_EQ(generator_.state(), OscClockSyncGenerator::RUNNING);

    ASSERT_TRUE(generator_.writeTransportState(10.05, 2.4, 120.0, false, wholeTest));
    tickUntil(10.051);
    std::vector<OscMessage> messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/t_stop");
    EXPECT_EQ(messages[0].argumentCount, 0);

    // Repeated by the first tick more than 50 ms after the last: 10.102,
    // 10.153, 10.204.
    tickUntil(10.21);
    messages = received();
    ASSERT_EQ(messages.size(), 3u);
    for (const OscMessage& m : messages)
        EXPECT_EQ(m.address, "/t_stop");
}

TEST_F(OscClockSyncGeneratorTest, GoingBackMoreThanSixPulsesStopsAndStartsAgain)
{
    ASSERT_TRUE(generator_.writeTransportState(10.0, 100.0, 120.0, true, wholeTest));
    tickUntil(10.03);
    received();

    // Back by 6 pulses exactly: no stop, nothing new to announce.
    ASSERT_TRUE(generator_.writeTransportState(10.03, 96.0, 120.0, true, wholeTest));
    tickUntil(10.031);
    EXPECT_TRUE(received().empty());

    ASSERT_TRUE(generator_.writeTransportState(10.031, 40.0, 120.0, true, wholeTest));
    tickUntil(10.032);
    std::vector<OscMessage> messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/t_stop");
    tickUntil(10.033);
    messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/t_start");
    EXPECT_EQ(messages[0].pulse, 41);
}

TEST_F(OscClockSyncGeneratorTest, ARecordAheadOfTimeWaitsUntilItIsDue)
{
    ASSERT_TRUE(generator_.writeTransportState(10.0 + 0.0075, 0.0, 120.0, true, wholeTest));
    tickUntil(10.001);
    EXPECT_TRUE(received().empty()) << "7.5 ms ahead is more than the 6 ms look-ahead";
    tickUntil(10.002);
    const std::vector<OscMessage> messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/t_start");
    EXPECT_EQ(messages[0].pulse, 0);
}

TEST_F(OscClockSyncGeneratorTest, APositionBeforeTheStartSendsNothingUntilPulseZero)
{
    // 3 pulses before the start: pulse 0 comes at 10.0625, announced just
    // after pulse -1 has passed (10.0417).
    ASSERT_TRUE(generator_.writeTransportState(10.0, -3.0, 120.0, true, wholeTest));
    tickUntil(10.04);
    EXPECT_TRUE(received().empty());
    tickUntil(10.06);
    const std::vector<OscMessage> messages = received();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/t_pulse");
    EXPECT_EQ(messages[0].pulse, 0);
}

TEST_F(OscClockSyncGeneratorTest, AFullRingDropsNewRecords)
{
    for (int i = 0; i < OscClockSyncGenerator::RING_RECORDS; ++i)
        ASSERT_TRUE(generator_.writeTransportState(20.0 + i, 0.0, 120.0, false, wholeTest)) << i;
    EXPECT_FALSE(generator_.writeTransportState(30000.0, 0.0, 120.0, false, wholeTest));
    generator_.stop();
    EXPECT_TRUE(generator_.writeTransportState(30000.0, 0.0, 120.0, false, wholeTest))
        << "stop discards the ring";
}

// The real generator with its own timer, against liblo's oscdump listening
// on 127.0.0.1; a thread stands in for the audio thread.
TEST(OscClockSyncGeneratorPeerTest, OscdumpReceivesStartPulsesAndStop)
{
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    UdpTransmitSocket socket(IpEndpointName("127.0.0.1", dump.port()));
    testsupport::SteadyTimeSource time(2.0);
    OscClockSyncGenerator generator;

    std::atomic<bool> playing{true};
    std::atomic<bool> done{false};
    const double startTime = time.currentTime();
    generator.start(&time, &socket);
    std::thread audio([&] {
        // One record per control period of 64 frames at 44.1 kHz.
        while (!done.load()) {
            const double now = time.currentTime();
            const bool isPlaying = playing.load();
            generator.writeTransportState(now, (now - startTime) * 48.0, 120.0, isPlaying, 64.0 / 44100.0);
            std::this_thread::sleep_for(std::chrono::microseconds(1451));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    playing = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    audio.join();
    generator.stop();
    EXPECT_FALSE(generator.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dump.stop();

    const std::vector<testsupport::DumpedOscMessage> messages = dump.messages();
    ASSERT_GE(messages.size(), 10u) << dump.rawOutput();
    EXPECT_EQ(messages[0].address, "/t_start");
    EXPECT_EQ(messages[0].types, "iff");

    std::vector<const testsupport::DumpedOscMessage*> pulses;
    std::vector<const testsupport::DumpedOscMessage*> stops;
    for (const auto& m : messages) {
        if (m.address == "/t_pulse") {
            EXPECT_TRUE(stops.empty()) << "a pulse after the stop";
            ASSERT_EQ(m.types, "iff");
            ASSERT_EQ(m.arguments.size(), 3u);
            pulses.push_back(&m);
        } else if (m.address == "/t_stop") {
            stops.push_back(&m);
        }
    }
    // About 28 pulses in 0.6 s; counts rise, and the time until the pulse
    // lies within one pulse period.
    ASSERT_GE(pulses.size(), 15u);
    int previous = std::stoi(messages[0].arguments[0]);
    for (const auto* p : pulses) {
        const int pulse = std::stoi(p->arguments[0]);
        EXPECT_GT(pulse, previous);
        previous = pulse;
        EXPECT_EQ(std::stod(p->arguments[1]), 0.0);
        const double offset = std::stod(p->arguments[2]);
        EXPECT_GE(offset, 0.0);
        EXPECT_LE(offset, 0.0209);
    }
    // On average a pulse every 20.83 ms as received; scheduling jitter on a
    // loaded machine is allowed for by taking the average over the run.
    const double span = pulses.back()->receiveTime - pulses.front()->receiveTime;
    const int pulseSpan = std::stoi(pulses.back()->arguments[0]) - std::stoi(pulses.front()->arguments[0]);
    ASSERT_GT(pulseSpan, 0);
    EXPECT_NEAR(span / pulseSpan, 60.0 / (120.0 * 24.0), 0.004);

    // Stopped for 0.3 s: the stop at once, then about every 51 ms.
    ASSERT_GE(stops.size(), 3u);
    EXPECT_LE(stops.size(), 8u);
    const double stopSpan = stops.back()->receiveTime - stops.front()->receiveTime;
    EXPECT_GT(stopSpan / double(stops.size() - 1), 0.045);
}

// The audio thread stalls for 3 s (it writes no transport records) while the
// stream's time runs on, then goes on with the transport where it stood, as
// after a stall of the audio device. oscdump never hears of a pulse the
// transport has not reached, and the pulses go on after the stall without a
// stop and a new start.
TEST(OscClockSyncGeneratorPeerTest, AStalledAudioThreadSendsNoPulsePastTheTransport)
{
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    UdpTransmitSocket socket(IpEndpointName("127.0.0.1", dump.port()));
    ManualTimeSource time(10.0);
    OscClockSyncGenerator generator;
    generator.prepare(&time, &socket);

    // Records of 64-frame periods at 44.1 kHz, stamped 5 ms ahead (the
    // output latency) and written as they come due; a tick every millisecond.
    constexpr double period = 64.0 / 44100.0;
    constexpr double latency = 0.005;
    double now = 10.0;
    double recordTime = now + latency;
    double position = 0.0;
    auto run = [&](double seconds, bool audioRuns) {
        for (const double end = now + seconds; now < end;) {
            now += 0.001;
            time.set(now);
            for (; audioRuns && recordTime <= now + latency; recordTime += period) {
                ASSERT_TRUE(generator.writeTransportState(recordTime, position, 120.0, true, period));
                position += period * 48.0;
            }
            generator.timerTick();
        }
    };
    auto pulsesHeard = [&](std::size_t count) {
        EXPECT_TRUE(dump.waitForMessages(count)) << dump.rawOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<int> pulses;
        for (const auto& message : dump.messages()) {
            EXPECT_NE(message.address, "/t_stop") << dump.rawOutput();
            if (message.address == "/t_start" || message.address == "/t_pulse")
                pulses.push_back(std::stoi(message.arguments.at(0)));
        }
        return pulses;
    };

    run(0.5, true);
    const double reached = position;
    run(3.0, false);
    const std::vector<int> beforeResuming = pulsesHeard(20);
    ASSERT_FALSE(beforeResuming.empty());
    EXPECT_LE(beforeResuming.back(), int(std::ceil(reached))) << "the transport stood at " << reached;

    // The audio thread goes on: its blocks are stamped from the present
    // again, the transport where it stood.
    recordTime = now + latency;
    run(0.5, true);
    const std::vector<int> pulses = pulsesHeard(beforeResuming.size() + 20);
    for (std::size_t i = 1; i < pulses.size(); ++i)
        EXPECT_EQ(pulses[i], pulses[i - 1] + 1) << "at " << i;
    EXPECT_NEAR(pulses.back(), position, 1.0);
    dump.stop();
}

// Sends a last message of the test's own, which tells when oscdump has heard
// all, and gives the counts of the starts and pulses heard before it, which
// must follow one another with no stop between.
std::vector<int> pulsesHeardInTurnWithoutAStop(testsupport::OscDumpPeer& dump, UdpTransmitSocket& socket)
{
    char buffer[64];
    osc::OutboundPacketStream end(buffer, sizeof buffer);
    end << osc::BeginMessage("/end") << osc::EndMessage;
    socket.Send(end.Data(), end.Size());
    std::vector<testsupport::DumpedOscMessage> messages;
    for (int wait = 0; wait < 3000 && (messages.empty() || messages.back().address != "/end"); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        messages = dump.messages();
    }
    dump.stop();
    std::vector<int> pulses;
    if (messages.empty() || messages.back().address != "/end") {
        ADD_FAILURE() << "oscdump never heard the end: " << dump.rawOutput();
        return pulses;
    }
    for (const auto& message : messages) {
        EXPECT_NE(message.address, "/t_stop") << dump.rawOutput();
        if (message.address == "/t_start" || message.address == "/t_pulse")
            pulses.push_back(std::stoi(message.arguments.at(0)));
    }
    for (std::size_t i = 1; i < pulses.size(); ++i)
        EXPECT_EQ(pulses[i], pulses[i - 1] + 1) << "at " << i;
    return pulses;
}

// The audio thread is held up for 100 ms in the middle of a callback: the
// records it had stamped before go out late, while the records of its next
// callback, stamped from the present, wait behind them. The transport stood
// still meanwhile: oscdump hears every pulse in turn, never one the
// transport has not reached, and no stop.
TEST(OscClockSyncGeneratorPeerTest, RecordsWrittenLateSendNoPulsePastTheTransport)
{
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    UdpTransmitSocket socket(IpEndpointName("127.0.0.1", dump.port()));
    ManualTimeSource time(10.0);
    OscClockSyncGenerator generator;
    generator.prepare(&time, &socket);

    // Callbacks of 256 frames at 48 kHz, four periods each, stamped 20 ms
    // ahead (the output latency); a tick every millisecond.
    constexpr double period = 64.0 / 48000.0;
    constexpr double latency = 0.02;
    double now = 10.0;
    double position = 0.0;
    double highest = 0.0;
    double nextCallback = now;
    auto callback = [&](int records, double stamp) {
        for (int i = 0; i < records; ++i) {
            ASSERT_TRUE(generator.writeTransportState(stamp + i * period, position, 120.0, true, period));
            position += period * 48.0;
            highest = position;
        }
    };
    auto run = [&](double seconds) {
        for (const double end = now + seconds; now < end;) {
            now += 0.001;
            time.set(now);
            if (now >= nextCallback) {
                callback(4, now + latency);
                nextCallback += 4 * period;
            }
            generator.timerTick();
        }
    };
    run(0.5);
    // Two periods of a callback written, then the hold-up, then the other
    // two with the stamps they were given before it.
    const double stamp = now + latency;
    callback(2, stamp);
    for (const double end = now + 0.1; now < end;) {
        now += 0.001;
        time.set(now);
        generator.timerTick();
    }
    callback(2, stamp + 2 * period);
    nextCallback = now;
    run(0.3);

    const std::vector<int> pulses = pulsesHeardInTurnWithoutAStop(dump, socket);
    ASSERT_GT(pulses.size(), 20u);
    EXPECT_LE(pulses.back(), std::ceil(highest) + 1.0);
}

// The generate-sync offset moves every transport record's time stamp, so
// that the receivers follow the transport that much later (positive) or
// earlier (negative). Records of 64-frame periods at 44.1 kHz, each written
// as it comes due 5 ms before its output time and stamped with that time plus
// the offset, with the span the engine gives; a tick every millisecond. oscdump hears every pulse in turn,
// up to the one the transport reaches at the end less the offset.
struct GenerateOffsetCase
{
    const char* name;
    double offset;
    double seconds;
};

void PrintTo(const GenerateOffsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class OscClockSyncGeneratorOffsetTest : public ::testing::TestWithParam<GenerateOffsetCase>
{
};

TEST_P(OscClockSyncGeneratorOffsetTest, ReceiversFollowTheTransportMovedByTheOffset)
{
    const GenerateOffsetCase& c = GetParam();
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    UdpTransmitSocket socket(IpEndpointName("127.0.0.1", dump.port()));
    ManualTimeSource time(10.0);
    OscClockSyncGenerator generator;
    generator.prepare(&time, &socket);

    constexpr double period = 64.0 / 44100.0;
    constexpr double latency = 0.005;
    double now = 10.0;
    const double origin = now + latency;
    for (double outputTime = origin; now < 10.0 + c.seconds;) {
        now += 0.001;
        time.set(now);
        for (; outputTime <= now + latency; outputTime += period)
            generator.writeTransportState(outputTime + c.offset, (outputTime - origin) * 48.0, 120.0, true,
                                          period + std::max(0.0, -c.offset));
        generator.timerTick();
    }
    const std::vector<int> pulses = pulsesHeardInTurnWithoutAStop(dump, socket);
    ASSERT_FALSE(pulses.empty());
    const double reached = (now - c.offset - origin) * 48.0;
    EXPECT_NEAR(pulses.back(), reached, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OscClockSyncGeneratorOffsetTest,
                         ::testing::Values(GenerateOffsetCase{"HalfASecondEarlier", -0.5, 1.0},
                                           // Longer than the ring holds: records are dropped.
                                           GenerateOffsetCase{"FiveSecondsLater", 5.0, 9.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

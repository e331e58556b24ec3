#include "Portable/ClockSync/OscClockSyncGenerator.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/TimeSource.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"
#include "Win32/Win32PeriodicTimer.h"

#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cmath>
#include <exception>

class OscClockSyncGenerator::Implementation
{
public:
    // The ring of N slots holds N - 1 records.
    Implementation() : ring(RING_RECORDS + 1) {}

    LockFreeSingleReaderSingleWriterQueue<TransportRecord> ring;
    TimeSource* timeSource = nullptr;
    UdpSocket* socket = nullptr;
    char packet[PACKET_BYTES] = {};

    TransportRecord latest{};
    bool hasRecord = false;
    int32_t lastPulse = 0;
    double lastStopTime = 0.0;

    // Last, so that it goes first: its destruction waits for a tick that
    // still runs, which uses everything above.
    std::unique_ptr<Win32PeriodicTimer> timer = std::make_unique<Win32PeriodicTimer>();
};

OscClockSyncGenerator::OscClockSyncGenerator() : impl_(std::make_unique<Implementation>()) {}

OscClockSyncGenerator::~OscClockSyncGenerator()
{
    stop();
}

void OscClockSyncGenerator::prepare(TimeSource* timeSource, UdpSocket* socket)
{
    VL_ASSERT(!timerRunning_);
    VL_ASSERT(timeSource != nullptr && socket != nullptr);
    impl_->timeSource = timeSource;
    impl_->socket = socket;
    impl_->lastStopTime = 0.0;
    impl_->hasRecord = false;
    impl_->lastPulse = 0;
    state_ = STOPPED;
    impl_->ring.discardAll();
}

void OscClockSyncGenerator::start(TimeSource* timeSource, UdpSocket* socket)
{
    prepare(timeSource, socket);
    impl_->timer->start(this);
    timerRunning_ = true;
}

void OscClockSyncGenerator::stop()
{
    if (timerRunning_) {
        impl_->timer->stop();
        timerRunning_ = false;
    }
    state_ = STOPPED;
    impl_->hasRecord = false;
    impl_->ring.discardAll();
}

bool OscClockSyncGenerator::writeTransportState(double time, double position, double tempo, bool playing,
                                                double span)
{
    if (!impl_->ring.canWrite())
        return false;
    TransportRecord& record = impl_->ring.writeSlot();
    record = TransportRecord{
        time, position, tempo, static_cast<uint8_t>(playing ? 1 : 0), {}, static_cast<float>(span)};
    impl_->ring.publish();
    return true;
}

void OscClockSyncGenerator::sendPulseMessage(const char* address, int32_t pulse, float secondsUntilPulse)
{
    try {
        osc::OutboundPacketStream stream(impl_->packet, PACKET_BYTES);
        stream << osc::BeginMessage(address) << static_cast<osc::int32>(pulse) << 0.0f << secondsUntilPulse
               << osc::EndMessage;
        impl_->socket->Send(stream.Data(), stream.Size());
    } catch (const std::exception&) {
        // A datagram that cannot go out now is simply missing; the receivers
        // follow the next one.
    }
}

void OscClockSyncGenerator::sendStop(double now)
{
    try {
        osc::OutboundPacketStream stream(impl_->packet, PACKET_BYTES);
        stream << osc::BeginMessage("/t_stop") << osc::EndMessage;
        impl_->socket->Send(stream.Data(), stream.Size());
    } catch (const std::exception&) {
    }
    impl_->lastStopTime = now;
    state_ = STOPPED;
}

void OscClockSyncGenerator::timerTick()
{
    Implementation& g = *impl_;
    const double now = g.timeSource->currentTime();

    while (g.ring.canRead() && g.ring.front().time <= now + RECORD_LOOKAHEAD) {
        g.latest = g.ring.front();
        g.ring.popFront();
        g.hasRecord = true;
    }
    if (!g.hasRecord)
        return;

    const TransportRecord& record = g.latest;
    const bool tempoIsUsable = record.tempo > 0.0 && std::isfinite(record.tempo);
    // A present well before the latest record: the stream is gone (its time
    // reads 0) or a new one counts from elsewhere. The transport stands where
    // the record left it; read as a jump back it would leave receivers to
    // resume on a pulse without a start.
    const bool timeWentBack = now < record.time - TIME_WENT_BACK;
    if (record.playing == 0 || !tempoIsUsable || timeWentBack) {
        if (state_ == RUNNING || now - g.lastStopTime > STOP_REPEAT_INTERVAL)
            sendStop(now);
        return;
    }

    // Past its span the record says nothing: the transport may stand still
    // there (an audio thread that stalls writes no records), and a receiver
    // must never hear of a pulse it has not reached. A later record that
    // already waits tells how far the transport got: the records between
    // may have been dropped by a full ring (a large positive offset).
    const double pulsesPerSecond = record.tempo / 60.0 * 24.0;
    double reached = record.position + std::max(0.0, double(record.span)) * pulsesPerSecond;
    if (g.ring.canRead())
        reached = std::max(reached, g.ring.front().position);
    const double pulses = std::min(record.position + (now - record.time) * pulsesPerSecond, reached);
    const double nextPulse = std::ceil(pulses);
    // Far outside the range of a pulse count, the transport is not placed
    // anywhere a receiver could follow; it waits like a negative position.
    if (!(nextPulse > -2147483000.0 && nextPulse < 2147483000.0))
        return;
    const auto pulse = static_cast<int32_t>(nextPulse);
    const auto secondsUntilPulse = static_cast<float>((nextPulse - pulses) / 24.0 * 60.0 / record.tempo);

    if (state_ == STOPPED) {
        if (pulse >= 0)
            sendPulseMessage("/t_start", pulse, secondsUntilPulse);
        g.lastPulse = pulse;
        state_ = RUNNING;
        return;
    }
    if (pulse < g.lastPulse - BACKWARD_JUMP_PULSES) {
        sendStop(now);
        return;
    }
    if (pulse > g.lastPulse) {
        if (pulse >= 0)
            sendPulseMessage("/t_pulse", pulse, secondsUntilPulse);
        g.lastPulse = pulse;
    }
}

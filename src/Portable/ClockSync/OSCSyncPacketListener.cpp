#include "Portable/ClockSync/OSCSyncPacketListener.h"

#include "Portable/Interfaces/TimeSource.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t alignment = 4;

std::size_t roundUpToAlignment(std::size_t bytes)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

uint32_t readBigEndian32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The bytes of a string that ends inside [bytes, bytes + size) with its NUL
// and the padding to a multiple of four; 0 when it does not end there.
std::size_t paddedStringBytes(const unsigned char* bytes, std::size_t size)
{
    const void* end = std::memchr(bytes, 0, size);
    if (end == nullptr)
        return 0;
    const std::size_t padded =
        roundUpToAlignment(std::size_t(static_cast<const unsigned char*>(end) - bytes) + 1);
    return padded <= size ? padded : 0;
}

// Whether the arguments that a message's type tags name lie inside the room
// after its type tags. Reading stops at a type OSC does not define: the sizes
// after it are unknown, and the answer is unknownTypeFits (another message is
// passed over as it is; a clock message cannot be read).
bool argumentsFit(const unsigned char* tags, std::size_t tagCount, const unsigned char* arguments,
                  std::size_t room, bool unknownTypeFits)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < tagCount; ++i) {
        std::size_t bytes = 0;
        switch (tags[i]) {
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm':
            bytes = 4;
            break;
        case 'h':
        case 't':
        case 'd':
            bytes = 8;
            break;
        case 'T':
        case 'F':
        case 'N':
        case 'I':
        case '[':
        case ']':
            break;
        case 's':
        case 'S':
            bytes = paddedStringBytes(arguments + at, room - at);
            if (bytes == 0)
                return false;
            break;
        case 'b': {
            if (room - at < 4)
                return false;
            // A negative size reads as one larger than any datagram.
            bytes = 4 + roundUpToAlignment(readBigEndian32(arguments + at));
            break;
        }
        default:
            return unknownTypeFits;
        }
        if (bytes > room - at)
            return false;
        at += bytes;
    }
    return true;
}

} // namespace

struct OSCSyncPacketListener::ClockMessage
{
    OscSyncEvent::Kind kind;
    int32_t count;
    float offset;
};

// Walks one datagram and collects its clock messages; read is false when any
// part of it is malformed, and the datagram is then dropped whole.
class OSCSyncPacketListener::DatagramReader
{
public:
    bool read(const unsigned char* data, std::size_t size) { return readElement(data, size, 0); }

    ClockMessage messages[MAXIMUM_MESSAGES];
    int32_t count = 0;

private:
    bool readElement(const unsigned char* bytes, std::size_t size, int32_t depth)
    {
        if (size == 0 || size % alignment != 0)
            return false;
        if (bytes[0] == '#')
            return readBundle(bytes, size, depth + 1);
        if (bytes[0] == '/')
            return readMessage(bytes, size);
        return false;
    }

    // "#bundle", a time tag of 8 bytes, then elements each led by its size.
    bool readBundle(const unsigned char* bytes, std::size_t size, int32_t depth)
    {
        static constexpr char tag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
        if (depth > MAXIMUM_BUNDLE_DEPTH || size < 16 || std::memcmp(bytes, tag, sizeof tag) != 0)
            return false;
        std::size_t at = 16;
        while (at < size) {
            if (size - at < 4)
                return false;
            const uint32_t elementSize = readBigEndian32(bytes + at);
            at += 4;
            if (elementSize == 0 || elementSize > uint32_t(std::numeric_limits<int32_t>::max()) ||
                elementSize % alignment != 0 || elementSize > size - at)
                return false;
            if (!readElement(bytes + at, elementSize, depth))
                return false;
            at += elementSize;
        }
        return true;
    }

    bool readMessage(const unsigned char* bytes, std::size_t size)
    {
        const std::size_t addressBytes = paddedStringBytes(bytes, size);
        if (addressBytes == 0)
            return false;
        const char* address = reinterpret_cast<const char*>(bytes);

        // The type tags, when there are any, and the arguments after them.
        const unsigned char* tags = nullptr;
        std::size_t tagCount = 0;
        const unsigned char* arguments = bytes + size;
        if (addressBytes < size) {
            const unsigned char* tagString = bytes + addressBytes;
            const std::size_t tagBytes = paddedStringBytes(tagString, size - addressBytes);
            if (tagBytes == 0 || tagString[0] != ',')
                return false;
            tags = tagString + 1;
            tagCount = std::strlen(reinterpret_cast<const char*>(tags));
            arguments = tagString + tagBytes;
        }
        const std::size_t argumentRoom = std::size_t(bytes + size - arguments);

        OscSyncEvent::Kind kind;
        if (std::strcmp(address, "/t_start") == 0)
            kind = OscSyncEvent::START;
        else if (std::strcmp(address, "/t_pulse") == 0)
            kind = OscSyncEvent::PULSE;
        else if (std::strcmp(address, "/t_stop") == 0)
            kind = OscSyncEvent::STOP;
        else if (std::strcmp(address, "/t_continue") == 0)
            kind = OscSyncEvent::CONTINUE;
        else
            // Not ours, and of any type: a peer may bundle its own messages
            // with its clock.
            return argumentsFit(tags, tagCount, arguments, argumentRoom, true);

        ClockMessage message{kind, 0, 0.0f};
        // The arguments the message uses: none for a stop or a continue.
        std::size_t used = 0;
        if (kind == OscSyncEvent::START || kind == OscSyncEvent::PULSE) {
            // A count, a float whose value is not used, and the offset when
            // it is there.
            if (tagCount < 2 || tags[0] != 'i' || tags[1] != 'f' || (tagCount >= 3 && tags[2] != 'f'))
                return false;
            used = tagCount >= 3 ? 3 : 2;
            if (argumentRoom < used * 4)
                return false;
            message.count = static_cast<int32_t>(readBigEndian32(arguments));
            if (used == 3) {
                const uint32_t bits = readBigEndian32(arguments + 8);
                std::memcpy(&message.offset, &bits, sizeof bits);
            }
        }
        // Whatever a peer adds after them, of any OSC type, is passed over;
        // it must still lie inside the message.
        if (!argumentsFit(tags + used, tagCount - used, arguments + used * 4, argumentRoom - used * 4, false))
            return false;
        if (count == MAXIMUM_MESSAGES)
            return false;
        messages[count++] = message;
        return true;
    }
};

OSCSyncPacketListener::OSCSyncPacketListener(TimeSource* timeSource)
    : timeSource_(timeSource), queue_(QUEUE_EVENTS)
{
}

void OSCSyncPacketListener::ProcessPacket(const char* data, int size, const IpEndpointName&)
{
    if (data != nullptr && size > 0)
        processDatagram(data, static_cast<std::size_t>(size));
}

void OSCSyncPacketListener::processDatagram(const char* data, std::size_t size)
{
    if (data == nullptr)
        return;
    DatagramReader reader;
    if (!reader.read(reinterpret_cast<const unsigned char*>(data), size) || reader.count == 0)
        return;
    const double now = timeSource_->currentTime();
    for (int32_t i = 0; i < reader.count; ++i)
        apply(reader.messages[i], now);
}

void OSCSyncPacketListener::apply(const ClockMessage& message, double now)
{
    switch (message.kind) {
    case OscSyncEvent::START:
    case OscSyncEvent::PULSE: {
        // A time that is not a number would poison the chase filter, and so
        // would one far off: a single stamp hours away bends the fitted line
        // until the transport lands out of reach.
        if (!(std::abs(message.offset) <= MAXIMUM_OFFSET_SECONDS))
            return;
        const double time = now + message.offset;
        if (message.kind == OscSyncEvent::START) {
            push(time, OscSyncEvent::START, message.count);
            // A count from the network may be the smallest int32.
            lastPulse_.store(message.count > std::numeric_limits<int32_t>::min() ? message.count - 1
                                                                                 : message.count,
                             std::memory_order_relaxed);
        } else {
            // A repeated or late pulse.
            if (message.count <= lastPulse_.load(std::memory_order_relaxed))
                return;
            push(time, OscSyncEvent::PULSE, message.count);
            lastPulse_.store(message.count, std::memory_order_relaxed);
        }
        break;
    }
    case OscSyncEvent::STOP:
    case OscSyncEvent::CONTINUE:
        push(now, message.kind, 0);
        break;
    }
}

void OSCSyncPacketListener::push(double time, int32_t kind, int32_t count)
{
    const uint32_t sequence = queued_.load(std::memory_order_relaxed);
    // A full queue loses the event, and its number with it.
    if (queue_.pushEvent(OscSyncEvent{time, kind, count, sequence}))
        queued_.store(sequence + 1, std::memory_order_release);
}

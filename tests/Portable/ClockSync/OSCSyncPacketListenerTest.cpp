// The OSC clock listener reads datagrams from anyone who can reach its port:
// clock messages become sync events, and a datagram that is malformed in any
// part, or whose clock messages lack the arguments they need, changes nothing.

#include "Portable/ClockSync/OSCSyncPacketListener.h"

#include "Support/TestTimeSources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// OSC's pieces, byte by byte, so that a test can also build what OSC does not
// allow.
Bytes text(const std::string& s, bool pad = true)
{
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    while (pad && bytes.size() % 4 != 0)
        bytes.push_back(0);
    return bytes;
}

Bytes int32(int64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes float32(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return int32(bits);
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes message(const std::string& address, const std::string& tags,
              std::initializer_list<Bytes> arguments = {})
{
    Bytes bytes = join({text(address), text("," + tags)});
    for (const Bytes& a : arguments)
        bytes.insert(bytes.end(), a.begin(), a.end());
    return bytes;
}

Bytes bundle(std::initializer_list<Bytes> elements)
{
    Bytes bytes = join({text("#bundle"), int32(0), int32(1)});
    for (const Bytes& e : elements) {
        const Bytes size = int32(int64_t(e.size()));
        bytes.insert(bytes.end(), size.begin(), size.end());
        bytes.insert(bytes.end(), e.begin(), e.end());
    }
    return bytes;
}

Bytes pulse(int32_t count, float offset)
{
    return message("/t_pulse", "iff", {int32(count), float32(0), float32(offset)});
}

class OSCSyncPacketListenerTest : public ::testing::Test
{
protected:
    void receive(const Bytes& datagram)
    {
        listener_.processDatagram(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    }

    std::vector<OscSyncEvent> drain()
    {
        std::vector<OscSyncEvent> events;
        auto& queue = listener_.queue();
        while (queue.canRead()) {
            events.push_back(queue.front());
            queue.popFront();
        }
        return events;
    }

    testsupport::ManualTimeSource time_{5.0};
    OSCSyncPacketListener listener_{&time_};
};

// Every case is sent alone; a datagram that must be dropped changes neither
// the queue nor the last pulse.
TEST_F(OSCSyncPacketListenerTest, MalformedDatagramsAreDroppedWhole)
{
    const Bytes good = pulse(7, 0.0f);
    Bytes unterminatedAddress = text("/t_stop");
    std::fill(unterminatedAddress.begin() + 7, unterminatedAddress.end(), uint8_t('x'));
    const Bytes unterminatedTags = join({text("/t_stop"), Bytes{',', 'i', 'i', 'i'}});
    Bytes nested = pulse(7, 0.0f);
    for (int depth = 0; depth <= OSCSyncPacketListener::MAXIMUM_BUNDLE_DEPTH; ++depth)
        nested = bundle({nested});
    Bytes tooMany;
    {
        tooMany = bundle({});
        for (int i = 0; i <= OSCSyncPacketListener::MAXIMUM_MESSAGES; ++i) {
            const Bytes stop = message("/t_stop", "");
            const Bytes size = int32(int64_t(stop.size()));
            tooMany.insert(tooMany.end(), size.begin(), size.end());
            tooMany.insert(tooMany.end(), stop.begin(), stop.end());
        }
    }
    Bytes goodThenBadSize = bundle({good});
    {
        const Bytes tail = join({int32(64), message("/t_stop", "")});
        goodThenBadSize.insert(goodThenBadSize.end(), tail.begin(), tail.end());
    }

    const struct
    {
        const char* what;
        Bytes datagram;
    } cases[] = {
        // The datagram that made the library read far past the bytes: a blob
        // whose size is almost 2 GiB.
        {"blob of 0x7FFFFFF0 bytes",
         join({text("/t_stop"), text(",bb"), Bytes{0xF0, 0xFF, 0xFF, 0x7F}, int32(0)})},
        {"empty", {}},
        {"one byte", {'/'}},
        {"not a multiple of four", join({pulse(7, 0.0f), Bytes{0}})},
        {"no leading slash", message("t_pulse", "iff", {int32(7), float32(0), float32(0)})},
        {"address without its end", unterminatedAddress},
        {"type tags without their end", unterminatedTags},
        {"type tags without a comma", join({text("/t_stop"), text("ii"), int32(1), int32(2)})},
        {"a stop's type OSC does not define", message("/t_stop", "X", {int32(0)})},
        {"a pulse's fourth argument of a type OSC does not define",
         message("/t_pulse", "iffX", {int32(7), float32(0), float32(0), int32(0)})},
        {"a stop's string without its end", join({text("/t_stop"), text(",s"), Bytes{'a', 'b', 'c', 'd'}})},
        {"a stop's blob larger than it", message("/t_stop", "b", {int32(8), int32(0)})},
        {"a pulse's fourth argument beyond the end",
         message("/t_pulse", "iffd", {int32(7), float32(0), float32(0), int32(0)})},
        {"arguments beyond the end", message("/t_pulse", "iff", {int32(7), float32(0)})},
        {"pulse without arguments", message("/t_pulse", "")},
        {"pulse without type tags", text("/t_pulse")},
        {"start with one argument", message("/t_start", "i", {int32(3)})},
        {"pulse count as a float", message("/t_pulse", "ff", {float32(12), float32(0)})},
        {"pulse offset as an int", message("/t_pulse", "ifi", {int32(7), float32(0), int32(1)})},
        {"bundle without its time tag", join({text("#bundle"), int32(0)})},
        {"bundle with another name", join({text("#bundlx"), int32(0), int32(1), int32(16), good})},
        {"bundle element of size 0", join({bundle({}), int32(0)})},
        {"bundle element of negative size", join({bundle({}), int32(-4), good})},
        {"bundle element size not a multiple of four",
         join({bundle({}), int32(int64_t(good.size()) - 2), good})},
        {"bundle element larger than the bundle", join({bundle({}), int32(int64_t(good.size()) + 4), good})},
        {"bundle element size cut short", join({bundle({}), Bytes{0, 0}})},
        {"a good pulse, then an element past the end", goodThenBadSize},
        {"a good pulse, then a bad message", bundle({good, message("/t_pulse", "i", {int32(8)})})},
        {"bundles nested too deep", nested},
        {"more clock messages than one datagram may carry", tooMany},
        {"neither a message nor a bundle", join({Bytes{'x', 0, 0, 0}, int32(1)})},
        // Another message beside a good pulse whose arguments do not fit in
        // it: the datagram is malformed although the message is not ours.
        {"another message's string without its end",
         bundle({good, join({text("/name"), text(",s"), Bytes{'a', 'b', 'c', 'd'}})})},
        {"another message's blob larger than it",
         bundle({good, message("/data", "b", {int32(8), int32(0)})})},
        {"another message's blob of negative size", bundle({good, message("/data", "b", {int32(-4)})})},
        {"another message's double cut short", bundle({good, message("/tempo", "d", {int32(0)})})},
        {"another message's int64 missing", bundle({good, message("/when", "ih", {int32(0), int32(0)})})},
        {"another message's int missing", bundle({good, message("/tempo", "i")})},
    };
    for (const auto& c : cases) {
        receive(c.datagram);
        EXPECT_TRUE(drain().empty()) << c.what;
        EXPECT_EQ(listener_.lastPulse(), 0) << c.what;
    }

    // The listener is whole after all of it.
    receive(good);
    const std::vector<OscSyncEvent> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[0].count, 7);
}

// A peer may bundle its clock with messages of its own, of any OSC type (liblo's
// oscsendfile puts the lines of one time tag in one bundle): they are passed
// over and the clock messages beside them are taken.
TEST_F(OSCSyncPacketListenerTest, OtherMessagesOfAnyTypeBesideTheClockArePassedOver)
{
    const struct
    {
        const char* what;
        Bytes other;
    } cases[] = {
        {"a string", message("/status", "s", {text("playing")})},
        {"a symbol", message("/name", "S", {text("beat")})},
        {"an empty string", message("/status", "s", {text("")})},
        {"a double", message("/tempo", "d", {int32(0x405E2000), int32(0)})},
        {"an int64", message("/when", "h", {int32(0), int32(1234)})},
        {"a time tag", message("/when", "t", {int32(0), int32(1)})},
        {"a char", message("/key", "c", {int32('a')})},
        {"a MIDI message", message("/note", "m", {Bytes{0, 0x90, 0x3C, 0x40}})},
        {"a colour", message("/colour", "r", {int32(-1)})},
        {"a blob", message("/data", "b", {int32(5), Bytes{1, 2, 3, 4, 5, 0, 0, 0}})},
        {"an empty blob", message("/data", "b", {int32(0)})},
        {"true, false, nil and impulse", message("/flags", "TFNI")},
        {"an array", message("/list", "[if]", {int32(1), float32(2)})},
        {"everything at once",
         message("/all", "sdTbhi",
                 {text("x"), int32(0), int32(0), int32(1), Bytes{9, 0, 0, 0}, int32(0), int32(7), int32(3)})},
        // A type OSC does not define: the message cannot be read, and is
        // passed over whole.
        {"an unknown type", message("/odd", "iXs", {int32(1), Bytes{0xFF, 0xFF, 0xFF, 0xFF}})},
    };
    int32_t count = 100;
    for (const auto& c : cases) {
        ++count;
        receive(bundle({c.other, pulse(count, 0.0f), c.other}));
        const std::vector<OscSyncEvent> events = drain();
        EXPECT_EQ(listener_.lastPulse(), count) << c.what;
        if (events.size() != 1) {
            ADD_FAILURE() << c.what << ": " << events.size() << " events";
            continue;
        }
        EXPECT_EQ(events[0].kind, OscSyncEvent::PULSE) << c.what;
        EXPECT_EQ(events[0].count, count) << c.what;
    }
}

// A stop and a continue carry nothing the listener uses, and a start or a
// pulse nothing beyond its count, float and offset: arguments there of any
// OSC type that lie inside the message are passed over, as a peer may add
// its own.
TEST_F(OSCSyncPacketListenerTest, ArgumentsAClockMessageDoesNotUseMayBeOfAnyType)
{
    const struct
    {
        const char* what;
        Bytes datagram;
        OscSyncEvent::Kind kind;
    } cases[] = {
        {"a stop with a string", message("/t_stop", "s", {text("bye")}), OscSyncEvent::STOP},
        {"a stop with true", message("/t_stop", "T"), OscSyncEvent::STOP},
        {"a stop with an empty blob", message("/t_stop", "b", {int32(0)}), OscSyncEvent::STOP},
        {"a continue with a double and a symbol",
         message("/t_continue", "dS", {int32(0), int32(0), text("x")}), OscSyncEvent::CONTINUE},
        {"a pulse with a double after its offset",
         message("/t_pulse", "iffd", {int32(0), float32(0), float32(0), int32(0), int32(0)}),
         OscSyncEvent::PULSE},
        {"a start with a string after its offset",
         message("/t_start", "iffs", {int32(0), float32(0), float32(0), text("go")}), OscSyncEvent::START},
    };
    int32_t count = 0;
    for (const auto& c : cases) {
        // Each start or pulse names a pulse after the last one.
        Bytes datagram = c.datagram;
        if (c.kind == OscSyncEvent::START || c.kind == OscSyncEvent::PULSE) {
            count += 10;
            const Bytes at = int32(count);
            std::copy(at.begin(), at.end(),
                      datagram.begin() + int32_t(text("/t_pulse").size() + text(",iffx").size()));
        }
        receive(datagram);
        const std::vector<OscSyncEvent> events = drain();
        if (events.size() != 1) {
            ADD_FAILURE() << c.what << ": " << events.size() << " events";
            continue;
        }
        EXPECT_EQ(events[0].kind, c.kind) << c.what;
        if (c.kind == OscSyncEvent::START || c.kind == OscSyncEvent::PULSE) {
            EXPECT_EQ(events[0].count, count) << c.what;
        }
    }
}

// What the clock messages carry, alone and in bundles.
TEST_F(OSCSyncPacketListenerTest, ClockMessagesBecomeSyncEventsInOrder)
{
    // Bundles one inside the other up to the deepest allowed, a message
    // without a type tag string, unknown addresses and arguments beyond the
    // third.
    Bytes deep = message("/t_continue", "");
    for (int depth = 0; depth < OSCSyncPacketListener::MAXIMUM_BUNDLE_DEPTH; ++depth)
        deep = bundle({deep});
    receive(bundle({message("/t_start", "iff", {int32(10), float32(0), float32(0.05f)}),
                    message("/t_tempo", "i", {int32(120)}), pulse(10, 0.0f), pulse(11, 0.01f),
                    message("/t_pulse", "iffi", {int32(12), float32(0), float32(0), int32(99)})}));
    time_.set(6.0);
    receive(text("/t_stop"));
    receive(deep);
    receive(message("/t_start", "if", {int32(std::numeric_limits<int32_t>::min()), float32(0)}));
    receive(pulse(std::numeric_limits<int32_t>::min() + 1, std::numeric_limits<float>::quiet_NaN()));
    receive(pulse(std::numeric_limits<int32_t>::min() + 1, -std::numeric_limits<float>::infinity()));

    const std::vector<OscSyncEvent> events = drain();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].kind, OscSyncEvent::START);
    EXPECT_EQ(events[0].count, 10);
    EXPECT_NEAR(events[0].time, 5.05, 1e-6);
    // The pulse the start named again is new: the start left the last pulse
    // one before it.
    EXPECT_EQ(events[1].kind, OscSyncEvent::PULSE);
    EXPECT_EQ(events[1].count, 10);
    EXPECT_EQ(events[1].time, 5.0);
    EXPECT_EQ(events[2].count, 11);
    EXPECT_NEAR(events[2].time, 5.01, 1e-6);
    EXPECT_EQ(events[3].count, 12);
    EXPECT_EQ(events[4].kind, OscSyncEvent::STOP);
    EXPECT_EQ(events[4].time, 6.0);
    EXPECT_EQ(events[5].kind, OscSyncEvent::CONTINUE);
    EXPECT_EQ(events[6].kind, OscSyncEvent::START);
    EXPECT_EQ(events[6].count, std::numeric_limits<int32_t>::min());
    // The offsets that are not numbers were ignored, and the last pulse is
    // still the start's.
    EXPECT_EQ(listener_.lastPulse(), std::numeric_limits<int32_t>::min());

    // A repeated or late pulse is ignored.
    receive(pulse(5, 0.0f));
    receive(pulse(5, 0.0f));
    receive(pulse(4, 0.0f));
    EXPECT_EQ(drain().size(), 1u);
    EXPECT_EQ(listener_.lastPulse(), 5);
}

// The offset says how long until the pulse a message names: never more than
// one pulse period of the slowest clock (2.5 s at 1 beat per minute) either
// way. A larger one would stamp the pulse hours or ages away, and one such
// stamp in the chase filter's line flings the transport out of reach.
TEST_F(OSCSyncPacketListenerTest, OffsetsBeyondTheSlowestPulsePeriodAreDropped)
{
    const struct
    {
        float offset;
        bool taken;
    } cases[] = {
        {0.02f, true},  {-0.02f, true},  {2.4f, true},     {-2.4f, true},
        {2.6f, false},  {-2.6f, false},  {3600.0f, false}, {-3600.0f, false},
        {1e30f, false}, {-1e30f, false}, {3.4e38f, false}, {-3.4e38f, false},
    };
    int32_t count = 0;
    for (const auto& c : cases) {
        for (const char* address : {"/t_start", "/t_pulse"}) {
            count += 10;
            const int32_t lastPulse = listener_.lastPulse();
            receive(message(address, "iff", {int32(count), float32(0), float32(c.offset)}));
            const std::vector<OscSyncEvent> events = drain();
            if (!c.taken) {
                EXPECT_TRUE(events.empty()) << address << " " << c.offset;
                EXPECT_EQ(listener_.lastPulse(), lastPulse) << address << " " << c.offset;
                continue;
            }
            ASSERT_EQ(events.size(), 1u) << address << " " << c.offset;
            EXPECT_EQ(events[0].count, count) << address << " " << c.offset;
            EXPECT_NEAR(events[0].time, 5.0 + c.offset, 1e-6) << address << " " << c.offset;
        }
    }
}

} // namespace

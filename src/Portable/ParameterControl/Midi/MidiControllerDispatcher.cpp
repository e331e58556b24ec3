#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/AsynchronousMidiMessageListener.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerEvent.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// A 7-bit value spread over 14 bits, so that 0 stays 0 and 127 becomes 16383.
uint16_t widen(uint32_t value)
{
    return static_cast<uint16_t>(value | (value << 7));
}

struct PortRecord
{
    LockFreeSingleReaderSingleWriterQueue<MidiControllerEvent> queue{
        MidiControllerDispatcher::QUEUE_CAPACITY};
    // The last value of controllers 0-63 of each channel, for pairing the
    // halves of 14-bit control changes. Writer side only.
    uint8_t controlChanges[16][64] = {};
    // The queue has one writer. Two devices mapped to the same port number
    // would make two, so the writers take turns; the holder only fills the
    // queue, so a wait is a few dozen instructions.
    std::atomic_flag writerBusy = ATOMIC_FLAG_INIT;
};

} // namespace

class MidiControllerDispatcher::Implementation
{
public:
    using SpecMap = std::multimap<MidiMessageSpec, MidiController*>;

    std::mutex controllerLock_;
    SpecMap specMap_;
    std::vector<MidiController*> perBlock_;
    std::atomic<double> blockRate_{44100.0};

    std::mutex captureLock_;
    // Written under the capture lock; the MIDI threads peek at it without the
    // lock so that they only take the lock while a capture is armed.
    std::atomic<AsynchronousMidiMessageListener*> captureListener_{nullptr};
    bool capture14BitControlChanges_ = false; // under the capture lock

    std::array<PortRecord, PORT_COUNT> ports_;

    void capture(MidiMessageSpec spec, MidiMessageSpec pairSpec)
    {
        if (captureListener_.load(std::memory_order_acquire) == nullptr)
            return;
        std::lock_guard lock(captureLock_);
        AsynchronousMidiMessageListener* listener = captureListener_.load(std::memory_order_relaxed);
        if (listener == nullptr)
            return;
        listener->messageReceived(capture14BitControlChanges_ && pairSpec.hasKind() ? pairSpec : spec);
        captureListener_.store(nullptr, std::memory_order_release);
    }
};

MidiControllerDispatcher::MidiControllerDispatcher() : implementation_(std::make_unique<Implementation>()) {}

MidiControllerDispatcher::~MidiControllerDispatcher() = default;

void MidiControllerDispatcher::postIncomingMessage(int32_t port, uint8_t status, uint8_t data1, uint8_t data2,
                                                   double time)
{
    VL_ASSERT_MSG(port >= 0 && port < PORT_COUNT, "port >= 0 && port < PORT_COUNT");
    // Data bytes and system messages name nothing a mapping listens to.
    if (status < 0x80 || status > 0xEF)
        return;

    const uint32_t kind = status & 0xF0u;
    const int32_t channel = status & 0x0F;
    const uint32_t d1 = data1 & 127u;
    const uint32_t d2 = data2 & 127u;

    MidiControllerEvent event;
    event.time = time;
    switch (kind) {
    case 0x80:
        event.spec = MidiMessageSpec(port, channel, MidiMessageSpec::noteVelocity, static_cast<int32_t>(d1));
        event.value = 0;
        break;
    case 0x90:
    case 0xA0:
    case 0xB0:
        event.spec = MidiMessageSpec(port, channel, kind, static_cast<int32_t>(d1));
        event.value = widen(d2);
        break;
    case 0xC0:
    case 0xD0:
        event.spec = MidiMessageSpec(port, channel, kind, 0);
        event.value = widen(d1);
        break;
    default: // 0xE0, pitch bend
        event.spec = MidiMessageSpec(port, channel, MidiMessageSpec::pitchBend, 0);
        event.value = static_cast<uint16_t>((d2 << 7) | d1);
        break;
    }

    PortRecord& record = implementation_->ports_[static_cast<std::size_t>(port)];
    while (record.writerBusy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();

    // A full queue drops the event; the other event of a pair is still tried.
    record.queue.pushEvent(event);

    MidiMessageSpec pairSpec;
    if (kind == 0xB0 && d1 < 64) {
        uint8_t(&table)[64] = record.controlChanges[channel];
        table[d1] = static_cast<uint8_t>(d2);
        const uint32_t msb = d1 < 32 ? d1 : d1 - 32;
        pairSpec =
            MidiMessageSpec(port, channel, MidiMessageSpec::controlChange14Bit, static_cast<int32_t>(msb));
        MidiControllerEvent pairEvent;
        pairEvent.time = time;
        pairEvent.spec = pairSpec;
        pairEvent.value = static_cast<uint16_t>((uint32_t(table[msb]) << 7) | table[msb + 32]);
        record.queue.pushEvent(pairEvent);
    }

    record.writerBusy.clear(std::memory_order_release);

    implementation_->capture(event.spec, pairSpec);
}

void MidiControllerDispatcher::dispatchQueuedMessages(double time)
{
    Implementation& impl = *implementation_;
    std::unique_lock lock(impl.controllerLock_, std::defer_lock);
    for (PortRecord& record : impl.ports_) {
        auto& queue = record.queue;
        while (queue.canRead()) {
            const MidiControllerEvent& event = queue.front();
            // Later events wait for a later call; this port only.
            if (event.time > time)
                break;
            if (!lock.owns_lock())
                lock.lock();
            const auto range = impl.specMap_.equal_range(event.spec);
            for (auto entry = range.first; entry != range.second; ++entry)
                entry->second->handleValue(event.spec, event.value);
            queue.popFront();
        }
    }
}

void MidiControllerDispatcher::processActivatedControllers()
{
    Implementation& impl = *implementation_;
    std::lock_guard lock(impl.controllerLock_);
    for (MidiController* controller : impl.perBlock_)
        controller->processBlock();
}

void MidiControllerDispatcher::setBlockRate(double rate)
{
    Implementation& impl = *implementation_;
    std::lock_guard lock(impl.controllerLock_);
    impl.blockRate_.store(rate, std::memory_order_relaxed);
    for (MidiController* controller : impl.perBlock_)
        controller->updateMapping();
}

double MidiControllerDispatcher::blockRate() const
{
    return implementation_->blockRate_.load(std::memory_order_relaxed);
}

void MidiControllerDispatcher::attachController(MidiController* controller, MidiMessageSpec spec)
{
    Implementation& impl = *implementation_;
    // The node is made before the lock is taken, so that the audio side never
    // waits for an allocation; inserting a node allocates nothing.
    Implementation::SpecMap scratch;
    auto node = scratch.extract(scratch.emplace(spec, controller));
    std::lock_guard lock(impl.controllerLock_);
    // A multimap inserts after the entries with an equal key.
    impl.specMap_.insert(std::move(node));
}

void MidiControllerDispatcher::detachController(MidiController* controller, MidiMessageSpec spec)
{
    Implementation& impl = *implementation_;
    // Only the GUI thread changes the map, so it may search it unlocked.
    const auto range = impl.specMap_.equal_range(spec);
    const auto found = std::find_if(range.first, range.second,
                                    [controller](const auto& entry) { return entry.second == controller; });
    if (found == range.second)
        return;
    Implementation::SpecMap::node_type node;
    {
        std::lock_guard lock(impl.controllerLock_);
        node = impl.specMap_.extract(found);
    }
    // The node is freed here, after the lock is released.
}

bool MidiControllerDispatcher::controllerIsAttatched(const MidiController* controller) const
{
    const Implementation& impl = *implementation_;
    for (const auto& entry : impl.specMap_)
        if (entry.second == controller)
            return true;
    return std::find(impl.perBlock_.begin(), impl.perBlock_.end(), controller) != impl.perBlock_.end();
}

void MidiControllerDispatcher::addPerBlockController(MidiController* controller)
{
    Implementation& impl = *implementation_;
    std::vector<MidiController*>& list = impl.perBlock_;
    if (list.size() < list.capacity()) {
        std::lock_guard lock(impl.controllerLock_);
        list.push_back(controller);
        return;
    }
    // Growing reallocates: the larger copy is made outside the lock (the GUI
    // thread is the list's only writer) and swapped in under it; the old
    // storage is freed after the lock is released.
    std::vector<MidiController*> larger;
    larger.reserve(std::max<std::size_t>(16, list.capacity() * 2));
    larger.assign(list.begin(), list.end());
    {
        std::lock_guard lock(impl.controllerLock_);
        list.swap(larger);
        list.push_back(controller);
    }
}

void MidiControllerDispatcher::removePerBlockController(MidiController* controller)
{
    Implementation& impl = *implementation_;
    std::vector<MidiController*>& list = impl.perBlock_;
    const auto found = std::find(list.begin(), list.end(), controller);
    if (found == list.end())
        return;
    std::lock_guard lock(impl.controllerLock_);
    *found = list.back();
    list.pop_back();
}

void MidiControllerDispatcher::setCaptureListener(AsynchronousMidiMessageListener* listener)
{
    std::lock_guard lock(implementation_->captureLock_);
    implementation_->captureListener_.store(listener, std::memory_order_release);
}

void MidiControllerDispatcher::setCapture14BitControlChanges(bool flag)
{
    std::lock_guard lock(implementation_->captureLock_);
    implementation_->capture14BitControlChanges_ = flag;
}

std::mutex& MidiControllerDispatcher::controllerLock()
{
    return implementation_->controllerLock_;
}

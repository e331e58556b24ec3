/*
 * Gathers the MIDI events that senders on several threads add and hands them to the audio thread
 * in one step. append and clear wait for the spin lock, while takeInto tries it once and gives up,
 * so the audio thread does not wait. The scratch list serves a single append, between filtering
 * and copying, and is touched only under the lock.
 */
#include "VST/VstPendingMidiOutput.h"

#include <thread>

std::unique_ptr<VstPendingMidiOutput> VstPendingMidiOutput::create()
{
    std::unique_ptr<VstEventBuffer> buffer = VstEventBuffer::create();
    auto scratch = std::make_unique<VstEvents>();
    if (buffer == nullptr)
        return nullptr;
    return std::unique_ptr<VstPendingMidiOutput>(new VstPendingMidiOutput(std::move(buffer), std::move(scratch)));
}

void VstPendingMidiOutput::lock()
{
    // The holder copies a bounded number of records; yielding covers a holder
    // that was preempted.
    while (!tryLock())
        std::this_thread::yield();
}

void VstPendingMidiOutput::append(const VstEvents& events)
{
    if (events.numEvents <= 0)
        return;
    lock();
    if (!buffer_->isFull()) {
        int32_t count = 0;
        // Bounds the gathering below: with 2040 of 2048 places taken, room is 8 and a ninth MIDI
        // event is dropped.
        const int32_t room = VstEventBuffer::CAPACITY - buffer_->count();
        for (int32_t i = 0; i < events.numEvents && count < room; ++i) {
            VstEvent* event = events.events[i];
            if (event != nullptr && event->type == VstMidiEvent::midiType)
                scratch_->events[count++] = event;
        }
        scratch_->numEvents = count;
        if (count > 0) {
            // A later block may hold earlier times than events already waiting, so the order has
            // to be restored before takeInto passes them on.
            if (buffer_->count() > 0)
                buffer_->markUnsorted();
            buffer_->append(*scratch_, VstEventBuffer::ALL_CHANNELS);
        }
    }
    unlock();
}

bool VstPendingMidiOutput::takeInto(VstEventBuffer& target)
{
    if (!tryLock())
        return false;
    target.clear();
    if (buffer_->count() > 0)
        target.append(buffer_->sortedEvents(), VstEventBuffer::ALL_CHANNELS);
    buffer_->clear();
    unlock();
    return true;
}

void VstPendingMidiOutput::clear()
{
    lock();
    buffer_->clear();
    unlock();
}

#include "Win32/Midi/VstEventBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

VstEventBuffer::VstEventBuffer() : slots_{}, block_{}, scratch_{}
{
    for (int32_t i = 0; i < CAPACITY; ++i)
        block_.events[i] = slot(i);
}

std::unique_ptr<VstEventBuffer> VstEventBuffer::create()
{
    try {
        return std::unique_ptr<VstEventBuffer>(new VstEventBuffer());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void VstEventBuffer::clear()
{
    block_.numEvents = 0;
    unsorted_ = false;
}

void VstEventBuffer::append(const VstEvents& source, uint32_t channelMask)
{
    int32_t count = block_.numEvents;
    // Every source event is considered while there is room, so that events
    // filtered out do not use up the room of the ones that pass.
    for (int32_t i = 0; i < source.numEvents && count < CAPACITY; ++i) {
        const VstEvent* event = source.events[i];
        if (event == nullptr)
            continue;
        const uint32_t channel = vstEventStatusByte(event) & 0x0Fu;
        if ((channelMask & (1u << channel)) == 0)
            continue;
        // After a sort the used pointers name the first count slots in
        // another order, so slot count is still free; its pointer is set anew.
        VstEvent* copy = slot(count);
        std::memcpy(static_cast<void*>(copy), event, slotBytes);
        block_.events[count] = copy;
        ++count;
    }
    block_.numEvents = count;
}

VstEvents& VstEventBuffer::sortedEvents()
{
    if (unsorted_) {
        sortByDeltaFrames();
        unsorted_ = false;
    }
    return block_;
}

void VstEventBuffer::sortByDeltaFrames()
{
    // Bottom-up merge sort: stable, and it needs no memory beyond the scratch
    // array, unlike the library's stable sort, which may allocate.
    const int32_t n = block_.numEvents;
    VstEvent** from = block_.events;
    VstEvent** to = scratch_;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t left = 0; left < n; left += 2 * width) {
            const int32_t middle = std::min(left + width, n);
            const int32_t right = std::min(left + 2 * width, n);
            int32_t a = left;
            int32_t b = middle;
            int32_t out = left;
            while (a < middle && b < right) {
                // Taking from the left run on equal offsets keeps the order.
                if (vstEventDeltaFrames(from[b]) < vstEventDeltaFrames(from[a]))
                    to[out++] = from[b++];
                else
                    to[out++] = from[a++];
            }
            while (a < middle)
                to[out++] = from[a++];
            while (b < right)
                to[out++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != block_.events)
        std::memcpy(block_.events, from, sizeof(VstEvent*) * static_cast<std::size_t>(n));
}

/*
 * Passes crashes from the thread they happen on to the GUI thread, and brings the GUI thread back
 * from faults in plug-in code outside guarded calls. Crashed effects go through a lock-free ring
 * that several threads may push to and one pops from. For the other faults, vstModuleRanges::add
 * fills a table of address ranges; the fault hook looks the faulting address up in it, marks the
 * instances found and jumps back to the armed recovery point.
 */
#include "VST/VstCrashNotification.h"

#include "VST/GuardedVstPlugin.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstSP.h"
#include "VST/VstThreadKind.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ucontext.h>

// ---- VstCrashQueue (a bounded ring with a sequence number per cell) ------------

VstCrashQueue::VstCrashQueue()
{
    // A cell whose sequence equals a push position is free for that position.
    for (std::size_t i = 0; i < capacity; ++i)
        cells_[i].sequence.store(i, std::memory_order_relaxed);
}

bool VstCrashQueue::tryPush(AEffect* effect)
{
    std::size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[position % capacity];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        // Zero: the cell is free for this position. Negative: it still holds an entry from a lap
        // ago, so the ring is full. Positive: another thread has taken the position. Position 64
        // maps to cell 0; while entry 0 waits there, the sequence is 1 and the difference -63.
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            // Winning the exchange reserves the cell for this thread; on failure position holds
            // the tail just read and the loop tries again.
            if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.effect = effect;
                // The release store publishes effect; until then pop treats the cell as empty.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            return false;
        } else {
            position = tail_.load(std::memory_order_relaxed);
        }
    }
}

AEffect* VstCrashQueue::pop()
{
    const std::size_t position = head_.load(std::memory_order_relaxed);
    Cell& cell = cells_[position % capacity];
    const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (sequence != position + 1)
        return nullptr;
    AEffect* const effect = cell.effect;
    head_.store(position + 1, std::memory_order_relaxed);
    // Opens the cell for the push one lap later. This must follow the read of effect, or a
    // producer could overwrite it first.
    cell.sequence.store(position + capacity, std::memory_order_release);
    return effect;
}

void VstCrashNotificationAdapter::crashed(AEffect* effect, const VstCrashRecord&)
{
    queue_.tryPush(effect);
}

// ---- Module ranges -------------------------------------------------------------

namespace {

// A null instance marks the slot as free, whatever its range still holds.
struct RangeSlot
{
    std::atomic<VstSP*> instance{nullptr};
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
};

RangeSlot rangeSlots[vstModuleRanges::capacity];
// One past the highest slot ever filled. It never shrinks, so look-ups scan up to here and skip
// the freed slots.
std::atomic<int32_t> usedRangeSlots{0};

struct SegmentSearch
{
    uintptr_t address = 0;
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool found = false;
};

// The address must lie in a loaded segment, but the range kept spans from the lowest segment to
// the highest: segments at 0 to 0x1000 and 0x3000 to 0x3500 give 0 to 0x3500 above the load
// address. A nonzero return ends the iteration.
int findSegments(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<SegmentSearch*>(data);
    uintptr_t low = std::numeric_limits<uintptr_t>::max();
    uintptr_t high = 0;
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        low = std::min(low, start);
        high = std::max(high, start + segment.p_memsz);
        if (search->address >= start && search->address - start < segment.p_memsz)
            holds = true;
    }
    if (!holds)
        return 0;
    search->start = low;
    search->end = high;
    search->found = true;
    return 1;
}

// Copies up to capacity bytes and terminates; async-signal-safe.
void copyTerminated(char* destination, std::size_t capacity, const char* source)
{
    std::size_t i = 0;
    for (; i < capacity && source[i] != '\0'; ++i)
        destination[i] = source[i];
    // This can write at destination[capacity], so the buffer needs capacity + 1 bytes.
    destination[i] = '\0';
}

sigjmp_buf* recoveryJump = nullptr;
std::atomic<bool> recoveryArmed{false};

void moduleFaultHook(int signalNumber, const VstFaultRecord& fault, void* context)
{
    // The jump buffer belongs to the GUI thread's stack, so a fault on another thread must not use
    // it.
    if (!recoveryArmed.load(std::memory_order_acquire) || currentVstThreadKind() != VstThreadKind::gui)
        return;
    if (markVstInstancesOfModuleCrashed(fault.instructionAddress, fault) == 0)
        return;
    // siglongjmp carries only the value 1, so the signal number is left here for the code at the
    // recovery point.
    vstModuleFaultSignal = signalNumber;
    recoveryArmed.store(false, std::memory_order_release);
    // The jump puts back the mask saved at the recovery point; the
    // context's mask is the one the thread faulted with, which matters only
    // when a sanitizer blocked more around the handler.
    if (context != nullptr)
        ::pthread_sigmask(SIG_SETMASK, &static_cast<const ucontext_t*>(context)->uc_sigmask, nullptr);
    ::siglongjmp(*recoveryJump, 1);
}

} // namespace

char vstModuleCrashTypeName[vstModuleCrashTypeNameLength + 1] = {};
volatile std::sig_atomic_t vstModuleFaultSignal = 0;

bool vstModuleRanges::add(VstSP* instance, const void* codeAddress)
{
    SegmentSearch search;
    search.address = reinterpret_cast<uintptr_t>(codeAddress);
    ::dl_iterate_phdr(&findSegments, &search);
    if (!search.found || instance == nullptr)
        return false;
    for (int32_t i = 0; i < capacity; ++i) {
        RangeSlot& slot = rangeSlots[i];
        if (slot.instance.load(std::memory_order_acquire) != nullptr)
            continue;
        // Changes happen on the GUI thread only: the range is written before
        // the instance that makes the slot visible.
        slot.start.store(search.start, std::memory_order_relaxed);
        slot.end.store(search.end, std::memory_order_relaxed);
        slot.instance.store(instance, std::memory_order_release);
        if (usedRangeSlots.load(std::memory_order_relaxed) <= i)
            usedRangeSlots.store(i + 1, std::memory_order_release);
        return true;
    }
    return false;
}

// Must run before the instance is destroyed, since a look-up dereferences the pointers it finds in
// the table.
void vstModuleRanges::remove(VstSP* instance)
{
    const int32_t used = usedRangeSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < used; ++i) {
        if (rangeSlots[i].instance.load(std::memory_order_acquire) == instance)
            rangeSlots[i].instance.store(nullptr, std::memory_order_release);
    }
}

int32_t markVstInstancesOfModuleCrashed(const void* address, const VstFaultRecord& fault)
{
    const auto where = reinterpret_cast<uintptr_t>(address);
    if (where == 0)
        return 0;
    int32_t marked = 0;
    const int32_t used = usedRangeSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < used; ++i) {
        VstSP* const instance = rangeSlots[i].instance.load(std::memory_order_acquire);
        if (instance == nullptr || where < rangeSlots[i].start.load(std::memory_order_relaxed) ||
            where >= rangeSlots[i].end.load(std::memory_order_relaxed))
            continue;
        VstCrashRecord& record = instance->plugin().crashRecordForUpdate();
        // Only the first match fills the global type name and record; later matches update just
        // their own records.
        if (marked == 0) {
            copyTerminated(vstModuleCrashTypeName, vstModuleCrashTypeNameLength, instance->typeName().c_str());
            messageHandlerCrashRecord.setFileName(record.fileName);
            messageHandlerCrashRecord.setMessageHandlerFault(fault);
        }
        // An earlier crash keeps its own record, but the instance still counts towards the result.
        if (record.callKind == VstCrashRecord::noCrash)
            record.setMessageHandlerFault(fault);
        ++marked;
    }
    return marked;
}

void vstModuleFaultRecovery::arm(sigjmp_buf* jump)
{
    VstFaultGuard::install();
    VstFaultGuard::setOutsideFaultHook(&moduleFaultHook);
    // The pointer is stored before the flag's release, so a hook that sees the flag set also sees
    // this pointer.
    recoveryJump = jump;
    recoveryArmed.store(true, std::memory_order_release);
}

void vstModuleFaultRecovery::disarm()
{
    recoveryArmed.store(false, std::memory_order_release);
}

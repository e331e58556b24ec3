#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"

#include "DiskIO/ActiveMessage.h"
#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/OneWayActiveMessage.h"
#include "DiskIO/RoundTripActiveMessage.h"
#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32Thread.h"
#include "Portable/Foundation/Assert.h"

#include <atomic>
#include <memory>
#include <new>

namespace {

constexpr uint32_t REQUEST_QUEUE_CAPACITY = 10000;
constexpr uint32_t IDLE_WAIT_MILLISECONDS = 500;

std::atomic<int64_t> blocksInUse_{0};
std::atomic<int32_t> liveSources_{0};

void* allocateWithNothrowNew(std::size_t bytes)
{
    return ::operator new(bytes, std::nothrow);
}

} // namespace

class AsyncMemoryAllocator::Implementation final : public ThreadTask
{
public:
    // The message that ends the thread's loop; embedded, never freed.
    class TerminateMessage final : public ActiveMessage
    {
    public:
        explicit TerminateMessage(Implementation& allocator) : allocator_(allocator) {}
        void receive() override { allocator_.stopRequested_ = true; }

    private:
        Implementation& allocator_;
    };

    explicit Implementation(BlockAllocationFunction allocate)
        : allocate_(allocate != nullptr ? allocate : &allocateWithNothrowNew),
          requests_(REQUEST_QUEUE_CAPACITY), terminateMessage_(*this),
          clientContext_(ActiveMessageThreadContext::create()),
          port_(std::make_unique<ActiveMessagePort>(*clientContext_, requests_))
    {
    }

    void run() override
    {
        while (!stopRequested_) {
            if (requests_.isEmpty())
                requests_.waitForMessage(IDLE_WAIT_MILLISECONDS);
            requests_.executeAll();
        }
    }

    void requestStop() override { requests_.push(&terminateMessage_); }

    AsyncMemoryBlock* allocateBlock()
    {
        void* memory = allocate_(sizeof(AsyncMemoryBlock));
        if (memory == nullptr)
            return nullptr;
        blocksInUse_.fetch_add(1, std::memory_order_relaxed);
        auto* block = static_cast<AsyncMemoryBlock*>(memory);
        block->next = nullptr;
        block->usedSamplesCount = 0;
        block->gapCount = 0;
        return block;
    }

    // Client thread: the messages a client sends come from the client
    // context's arena, so the first sends of each kind would carve chunks out
    // of the heap. Doing that once here, while this thread owns the context,
    // leaves a chunk of each size ready, and the audio thread's requests then
    // come from it.
    void primeClientArena(std::size_t allocateMessageBytes, std::size_t oneWayMessageBytes);

    BlockAllocationFunction allocate_;
    ActiveMessageQueue requests_;
    TerminateMessage terminateMessage_;
    bool stopRequested_ = false;
    std::unique_ptr<Win32Thread> thread_;
    ActiveMessageThreadContext* clientContext_;
    std::unique_ptr<ActiveMessagePort> port_;
    // Set once the thread has ended: from then on the terminating thread
    // serves the requests and frees sources itself.
    bool threadStopped_ = false;
    // Set while terminating: sources stop asking for blocks.
    bool terminating_ = false;
};

namespace {

AsyncMemoryAllocator::Implementation* instance_ = nullptr;

AsyncMemoryAllocator::Implementation& allocator()
{
    VL_ASSERT_MSG(instance_ != nullptr, "instance_");
    return *instance_;
}

void freeBlocks(AsyncMemoryBlock* chain)
{
    while (chain != nullptr) {
        AsyncMemoryBlock* next = chain->next;
        ::operator delete(chain);
        blocksInUse_.fetch_sub(1, std::memory_order_relaxed);
        chain = next;
    }
}

} // namespace

class AsyncMemoryBlockSource::Implementation
{
public:
    // The hand-over of a released source to the client thread; embedded, so
    // that the GUI thread needs no arena to send it.
    class RetireMessage final : public ActiveMessage
    {
    public:
        explicit RetireMessage(Implementation& source) : source_(source) {}
        void receive() override { source_.retire(); }

    private:
        Implementation& source_;
    };

    // A request for one block: allocated on the allocator thread, booked on
    // the client thread.
    class AllocateMessage final : public RoundTripActiveMessage
    {
    public:
        explicit AllocateMessage(Implementation* source) : source_(source) {}

        void execute() override
        {
            // A failed allocation comes back empty; the thread goes on.
            block_ = allocator().allocateBlock();
            returnToSender();
        }

        void completed() override { source_->bookAnswer(block_); }

    private:
        Implementation* source_;
        AsyncMemoryBlock* block_ = nullptr;
    };

    // Surplus blocks, freed on the allocator thread.
    class ReleaseMessage final : public OneWayActiveMessage
    {
    public:
        explicit ReleaseMessage(AsyncMemoryBlock* chain) : chain_(chain) {}
        void execute() override { freeBlocks(chain_); }

    private:
        AsyncMemoryBlock* chain_;
    };

    // A released source with no request out, freed with its stock on the
    // allocator thread: nothing else refers to it any more.
    class DisposeMessage final : public OneWayActiveMessage
    {
    public:
        explicit DisposeMessage(Implementation* source) : source_(source) {}
        void execute() override { destroy(source_); }

    private:
        Implementation* source_;
    };

    Implementation() : retireMessage_(*this) { liveSources_.fetch_add(1, std::memory_order_relaxed); }
    ~Implementation() { liveSources_.fetch_sub(1, std::memory_order_relaxed); }

    static void destroy(Implementation* source)
    {
        freeBlocks(source->readyHead_);
        delete source;
    }

    void pushReady(AsyncMemoryBlock* block)
    {
        block->next = readyHead_;
        readyHead_ = block;
        ++readyCount_;
    }

    void topUp()
    {
        AsyncMemoryAllocator::Implementation& a = allocator();
        if (released_ || a.terminating_)
            return;
        while (outstanding_ + readyCount_ < STOCK_TARGET) {
            a.port_->postRoundTrip(new (a.clientContext_->arena()) AllocateMessage(this));
            ++outstanding_;
        }
    }

    void bookAnswer(AsyncMemoryBlock* block)
    {
        if (block != nullptr)
            pushReady(block);
        --outstanding_;
        if (released_) {
            if (outstanding_ == 0)
                dispose();
            return;
        }
        topUp();
    }

    // Client thread: the GUI thread has let go of the source.
    void retire()
    {
        released_ = true;
        if (outstanding_ == 0)
            dispose();
    }

    // Client thread, with no request out: the source is handed to the
    // allocator thread, or freed here once that thread has stopped.
    void dispose()
    {
        AsyncMemoryAllocator::Implementation& a = allocator();
        if (a.threadStopped_) {
            destroy(this);
            return;
        }
        a.port_->postOneWay(new (a.clientContext_->arena()) DisposeMessage(this));
    }

    RetireMessage retireMessage_;
    bool released_ = false;
    int32_t outstanding_ = 0;
    AsyncMemoryBlock* readyHead_ = nullptr;
    int32_t readyCount_ = 0;
};

void AsyncMemoryAllocator::Implementation::primeClientArena(std::size_t allocateMessageBytes,
                                                            std::size_t oneWayMessageBytes)
{
    SmallObjectAllocator& arena = clientContext_->arena();
    const std::size_t sizes[] = {allocateMessageBytes, oneWayMessageBytes,
                                 sizeof(OneWayActiveMessage::Recycler) + sizeof(void*),
                                 sizeof(OneWayActiveMessage*) * OneWayActiveMessage::Recycler::capacity};
    for (std::size_t size : sizes)
        arena.deallocate(arena.allocate(size), size);
}

// --- AsyncMemoryBlockSource

AsyncMemoryBlockSource::AsyncMemoryBlockSource(Implementation* impl) : impl_(impl) {}

AsyncMemoryBlockSource::~AsyncMemoryBlockSource() = default;

AsyncMemoryBlockSource* AsyncMemoryBlockSource::create()
{
    AsyncMemoryAllocator::Implementation& a = allocator();
    auto* impl = new Implementation;
    for (int32_t i = 0; i < STOCK_TARGET; ++i) {
        AsyncMemoryBlock* block = a.allocateBlock();
        if (block == nullptr)
            break;
        impl->pushReady(block);
    }
    return new AsyncMemoryBlockSource(impl);
}

AsyncMemoryBlock* AsyncMemoryBlockSource::takeBlock()
{
    VL_ASSERT(allocator().clientContext_->isOwnedByCurrentThread());
    AsyncMemoryBlock* block = nullptr;
    if (impl_->readyCount_ >= 1 && impl_->readyHead_ != nullptr) {
        block = impl_->readyHead_;
        impl_->readyHead_ = block->next;
        block->next = nullptr;
        --impl_->readyCount_;
    }
    impl_->topUp();
    return block;
}

void AsyncMemoryBlockSource::releaseBlocks(AsyncMemoryBlock* chain)
{
    AsyncMemoryAllocator::Implementation& a = allocator();
    VL_ASSERT(a.clientContext_->isOwnedByCurrentThread());
    while (chain != nullptr && impl_->readyCount_ < STOCK_TARGET) {
        AsyncMemoryBlock* next = chain->next;
        impl_->pushReady(chain);
        chain = next;
    }
    if (chain != nullptr)
        a.port_->postOneWay(new (a.clientContext_->arena()) Implementation::ReleaseMessage(chain));
    impl_->topUp();
}

int32_t AsyncMemoryBlockSource::readyCount() const
{
    return impl_->readyCount_;
}

int32_t AsyncMemoryBlockSource::outstandingCount() const
{
    return impl_->outstanding_;
}

// --- AsyncMemoryAllocator

void AsyncMemoryAllocator::initialise(BlockAllocationFunction allocate)
{
    VL_ASSERT_MSG(instance_ == nullptr, "!instance_");
    instance_ = new Implementation(allocate);
    instance_->primeClientArena(
        sizeof(AsyncMemoryBlockSource::Implementation::AllocateMessage) + sizeof(void*),
        sizeof(AsyncMemoryBlockSource::Implementation::ReleaseMessage) + sizeof(void*));
    instance_->thread_ = Win32Thread::start(instance_);
}

void AsyncMemoryAllocator::terminate()
{
    Implementation& a = allocator();
    a.requestStop();
    a.thread_->wait();
    a.thread_.reset();

    // This thread now serves both sides: it answers what the allocator thread
    // left in its queue and books the answers, until nothing is on its way.
    a.threadStopped_ = true;
    a.terminating_ = true;
    ActiveMessageThreadContext& client = *a.clientContext_;
    client.claim();
    for (;;) {
        client.sendPending();
        bool served = false;
        while (ActiveMessage* request = a.requests_.pop()) {
            request->receive();
            served = true;
            // Each answer is booked at once, so the client's queue cannot
            // fill up while this thread is its only reader.
            client.executeAll();
        }
        client.executeAll();
        if (!served && !client.hasPendingSends() && a.requests_.isEmpty() && client.queue().isEmpty())
            break;
    }
    a.port_->flush();
    a.port_.reset();
    ActiveMessageThreadContext::destroy(a.clientContext_);
    delete instance_;
    instance_ = nullptr;
}

bool AsyncMemoryAllocator::isInitialised()
{
    return instance_ != nullptr;
}

ActiveMessageThreadContext& AsyncMemoryAllocator::clientContext()
{
    return *allocator().clientContext_;
}

void AsyncMemoryAllocator::releaseBlockSource(AsyncMemoryBlockSource* source)
{
    if (source == nullptr)
        return;
    Implementation& a = allocator();
    AsyncMemoryBlockSource::Implementation* impl = source->impl_;
    delete source;
    // Runs at once when this thread owns the client context (audio off);
    // otherwise the client thread runs it at its next drain.
    a.clientContext_->deferDestruction(&impl->retireMessage_);
}

void AsyncMemoryAllocator::freeBlockChain(AsyncMemoryBlock* chain)
{
    freeBlocks(chain);
}

int64_t AsyncMemoryAllocator::blocksInUse()
{
    return blocksInUse_.load(std::memory_order_relaxed);
}

int32_t AsyncMemoryAllocator::liveSourceCount()
{
    return liveSources_.load(std::memory_order_relaxed);
}

#include "Portable/Property/SharedString.h"

struct SharedString::Body
{
    explicit Body(std::string_view t) : text(t) {}

    std::atomic<int32_t> references{1};
    const std::string text;
    // One text may be displaced again and again (a preset recalled over and
    // over) before the GUI thread releases it, so its list entry counts the
    // displacements it stands for: the text is on the retired list while
    // this is above 0, and only the retirement that raises it from 0 puts it
    // there.
    std::atomic<int32_t> retiredCounts{0};
    // The next text on the retired list; written by the retirement that puts
    // this one there, read by the GUI thread before it takes the counts.
    Body* retiredNext = nullptr;
};

namespace {

const std::string emptyText;

// Texts displaced by stores, waiting for the GUI thread: a lock-free stack
// that any thread pushes onto and the GUI thread empties in one exchange
// (which makes it immune to reuse of addresses).
std::atomic<SharedString::Body*> retiredTexts{nullptr};

// Reads of current texts in progress on any thread (AtomicSharedString::read).
// Sequentially consistent with the stores' exchanges: either a reader's count
// is seen by the release that follows a store, or the reader sees the text
// that store put in place and never the one it displaced.
std::atomic<int32_t> textReaders{0};

void countUp(SharedString::Body* body) noexcept
{
    if (body != nullptr)
        body->references.fetch_add(1, std::memory_order_relaxed);
}

void countDown(SharedString::Body* body, int32_t counts = 1) noexcept
{
    if (body != nullptr && body->references.fetch_sub(counts, std::memory_order_acq_rel) == counts)
        delete body;
}

// Hands one count of body to the GUI thread.
void retire(SharedString::Body* body) noexcept
{
    if (body->retiredCounts.fetch_add(1, std::memory_order_acq_rel) != 0)
        return; // already waiting: the GUI thread takes this count with the others
    SharedString::Body* head = retiredTexts.load(std::memory_order_relaxed);
    do {
        body->retiredNext = head;
    } while (!retiredTexts.compare_exchange_weak(head, body, std::memory_order_release,
                                                 std::memory_order_relaxed));
}

} // namespace

SharedString::SharedString(std::string_view text) : body_(text.empty() ? nullptr : new Body(text)) {}

SharedString::SharedString(const SharedString& other) noexcept : body_(other.body_)
{
    countUp(body_);
}

SharedString& SharedString::operator=(SharedString other) noexcept
{
    std::swap(body_, other.body_);
    return *this;
}

SharedString::~SharedString()
{
    countDown(body_);
}

const std::string& SharedString::str() const
{
    return body_ != nullptr ? body_->text : emptyText;
}

AtomicSharedString::~AtomicSharedString()
{
    countDown(current_.load(std::memory_order_acquire));
}

SharedString AtomicSharedString::load() const
{
    // A store on the audio thread may displace this text right after the
    // load; it then waits on the retired list, which only this thread
    // releases, so it is still alive to be counted up.
    SharedString::Body* body = current_.load(std::memory_order_acquire);
    countUp(body);
    return SharedString(body);
}

AtomicSharedString::ReadingScope::ReadingScope() noexcept
{
    textReaders.fetch_add(1, std::memory_order_seq_cst);
}

AtomicSharedString::ReadingScope::~ReadingScope()
{
    textReaders.fetch_sub(1, std::memory_order_release);
}

const std::string& AtomicSharedString::textOf(const SharedString::Body* body) noexcept
{
    return body != nullptr ? body->text : emptyText;
}

void AtomicSharedString::store(const SharedString& text) noexcept
{
    countUp(text.body_);
    SharedString::Body* displaced = current_.exchange(text.body_, std::memory_order_seq_cst);
    if (displaced != nullptr)
        retire(displaced);
}

void AtomicSharedString::releaseRetired() noexcept
{
    SharedString::Body* body = retiredTexts.exchange(nullptr, std::memory_order_seq_cst);
    if (body == nullptr)
        return;
    if (textReaders.load(std::memory_order_seq_cst) != 0) {
        // A reader may be looking at one of these: put them all back for the
        // next call. A text retired again meanwhile only counted itself up,
        // since it was already on this detached list.
        SharedString::Body* tail = body;
        while (tail->retiredNext != nullptr)
            tail = tail->retiredNext;
        SharedString::Body* head = retiredTexts.load(std::memory_order_relaxed);
        do {
            tail->retiredNext = head;
        } while (!retiredTexts.compare_exchange_weak(head, body, std::memory_order_release,
                                                     std::memory_order_relaxed));
        return;
    }
    while (body != nullptr) {
        // Once its counts are taken the text may be retired again, which
        // rewrites its link: read the link first.
        SharedString::Body* next = body->retiredNext;
        countDown(body, body->retiredCounts.exchange(0, std::memory_order_acq_rel));
        body = next;
    }
}

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// An immutable text that a string property and its mementos share without
// copying it. Holders count the text up and down with atomics; the last one
// frees it.
//
// Threads: a text is made, read and finally freed off the audio thread (the
// GUI thread). The audio thread may copy a holder (a count up, which neither
// allocates nor frees) to publish it in an AtomicSharedString, but it never
// reads the text and never drops a holder.
class SharedString
{
public:
    struct Body;

    // The empty text; allocates nothing.
    SharedString() noexcept = default;
    // Allocates unless the text is empty.
    explicit SharedString(std::string_view text);
    // Any thread: counts the text up.
    SharedString(const SharedString& other) noexcept;
    SharedString(SharedString&& other) noexcept : body_(other.body_) { other.body_ = nullptr; }
    // May free the text this held.
    SharedString& operator=(SharedString other) noexcept;
    ~SharedString();

    const std::string& str() const;

private:
    friend class AtomicSharedString;

    // Takes over one count of body (null: the empty text).
    explicit SharedString(Body* adopted) noexcept : body_(adopted) {}

    Body* body_ = nullptr;
};

// The current text of a string property, replaced by the GUI thread and by
// the audio thread (a preset recall restores a memento) without a lock: a
// pointer to an immutable text, published with one atomic exchange.
//
// A text that a store displaces may still be read by the GUI thread, so the
// store does not drop it: it goes onto a process-wide list of retired texts,
// without allocating, and the GUI thread releases that list later
// (releaseRetired; string writes on the GUI thread and the preset banks'
// service do). Only the GUI thread reads texts, so none it is reading can be
// released under it.
class AtomicSharedString
{
public:
    AtomicSharedString() noexcept = default;
    // GUI thread: releases the current text.
    ~AtomicSharedString();

    AtomicSharedString(const AtomicSharedString&) = delete;
    AtomicSharedString& operator=(const AtomicSharedString&) = delete;

    // GUI thread: a holder of the current text.
    SharedString load() const;
    // Any thread, the audio thread included: calls read with a view of the
    // current text, which stays alive for the call even when another thread
    // replaces it meanwhile; read must not keep the view. Counts nothing up
    // or down, so it allocates and frees nothing.
    template <class Read>
    void read(Read&& read) const
    {
        const ReadingScope scope;
        read(std::string_view(textOf(current_.load(std::memory_order_seq_cst))));
    }
    // Any thread, the audio thread included: publishes text (one more count)
    // and retires the text it displaces. Allocates and frees nothing.
    void store(const SharedString& text) noexcept;

    // GUI thread: releases every text that stores have retired so far.
    static void releaseRetired() noexcept;

private:
    // Marks a read in progress: while any is, releaseRetired keeps every
    // retired text for a later call, since a reader may still be looking at
    // one that a store displaced after the reader found it.
    class ReadingScope
    {
    public:
        ReadingScope() noexcept;
        ~ReadingScope();
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;
    };

    static const std::string& textOf(const SharedString::Body* body) noexcept;

    std::atomic<SharedString::Body*> current_{nullptr};
};

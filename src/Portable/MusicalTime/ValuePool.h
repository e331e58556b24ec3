#pragma once

#include "Portable/Foundation/Notifier.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// The shape shared by the per-patch pools of immutable musical values (time
// signatures, rhythmic units): standard entries made once when the pool is
// set up, and document entries added on demand while documents are read and
// texts are parsed. Everything else holds an uncounted reference (Ref, a
// plain pointer) and compares entries by identity.
//
// Each list is kept in the order Pool::goesBefore gives: a new entry goes
// before the first entry it goes before, otherwise at the end.
//
// References stay valid for the pool's whole life. The audio thread follows
// them without a lock, and timepoint lists, properties, patterns and undo
// records keep them across a document clear, so clearing the document
// entries only takes them out of the pool's lists: they are retired, still
// allocated, and a later request for an equal value brings the same entry
// back instead of making a second one. Memory stays bounded by the number of
// distinct values the pool has ever held. Entries are freed with the pool,
// by which time no holder may remain.
//
// Thread: the GUI thread creates, searches and clears; any thread may follow
// a reference.
template <class Pool, class Entry, class Ref>
class ValuePool
{
public:
    using EntryList = std::vector<Ref>;

    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;

    // Notified after a document entry has been added (or brought back).
    NonChainingNotifier<Notification<Pool>> documentEntryAddedNotifier_;
    // Notified after deleteDocumentEntries has emptied the document entries.
    NonChainingNotifier<Notification<Pool>> documentEntriesClearedNotifier_;

    // The standard and the document entries in pool order, for menus.
    static void copyEntryLists(EntryList& standard, const Pool& pool, EntryList& document)
    {
        standard.clear();
        document.clear();
        for (const auto& entry : pool.standard_)
            standard.push_back(Ref(entry.get()));
        for (const auto& entry : pool.document_)
            document.push_back(Ref(entry.get()));
    }

    std::size_t standardEntryCount() const { return standard_.size(); }
    std::size_t documentEntryCount() const { return document_.size(); }

    // Empties the document entries (the patch does it when the document is
    // cleared) and then notifies documentEntriesClearedNotifier_. References
    // to them stay valid (see above).
    void deleteDocumentEntries()
    {
        while (!document_.empty()) {
            retired_.push_back(std::move(document_.back()));
            document_.pop_back();
        }
        Notification<Pool> notification(static_cast<Pool*>(this));
        documentEntriesClearedNotifier_.notify(notification);
    }

protected:
    ValuePool() = default;
    ~ValuePool() = default;

    // The first standard, then document entry that matches; null when none.
    template <class Matches>
    const Entry* findEntry(Matches matches) const
    {
        for (const auto* list : {&standard_, &document_})
            for (const auto& entry : *list)
                if (matches(*entry))
                    return entry.get();
        return nullptr;
    }

    // The entry that matches, else a retired one that matches brought back,
    // else make() added; into the standard or the document entries. A
    // document entry added or brought back is notified.
    template <class Matches, class Make>
    const Entry* findOrAdd(bool standard, Matches matches, Make make)
    {
        if (const Entry* found = findEntry(matches))
            return found;
        std::unique_ptr<Entry> entry;
        const auto retired =
            std::find_if(retired_.begin(), retired_.end(), [&](const auto& e) { return matches(*e); });
        if (retired != retired_.end()) {
            entry = std::move(*retired);
            retired_.erase(retired);
        } else {
            entry = make();
        }
        const Entry* added = entry.get();
        insertSorted(standard ? standard_ : document_, std::move(entry));
        if (!standard) {
            Notification<Pool> notification(static_cast<Pool*>(this));
            documentEntryAddedNotifier_.notify(notification);
        }
        return added;
    }

private:
    static void insertSorted(std::vector<std::unique_ptr<Entry>>& list, std::unique_ptr<Entry> entry)
    {
        const auto position = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<Entry>& x) {
            return Pool::goesBefore(*entry, *x);
        });
        list.insert(position, std::move(entry));
    }

    std::vector<std::unique_ptr<Entry>> standard_;
    std::vector<std::unique_ptr<Entry>> document_;
    std::vector<std::unique_ptr<Entry>> retired_;
};

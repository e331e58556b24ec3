#pragma once

#include "Portable/Foundation/Assert.h"

#include <QtCore/QHash>

// Pictures of knobs and sliders are rendered once and shared by every widget
// of the same geometry and palette. An entry is counted by the widgets that
// use it; the table that finds it by key holds no reference, and the last
// release removes the entry from the table and deletes it. GUI thread.

template <class Key>
class VLCachedWidgetPixmapsBaseT
{
public:
    explicit VLCachedWidgetPixmapsBaseT(const Key& key) : key_(key) {}
    virtual ~VLCachedWidgetPixmapsBaseT() = default;

    const Key& key() const { return key_; }
    int referenceCount() const { return referenceCount_; }

private:
    template <class, class>
    friend class VLCachedWidgetPixmapsTable;

    int referenceCount_ = 1;
    Key key_;
};

// The process-wide table of one kind of entry. Entry is constructed from a
// Key and derives from VLCachedWidgetPixmapsBaseT<Key>.
template <class Entry, class Key>
class VLCachedWidgetPixmapsTable
{
public:
    VLCachedWidgetPixmapsTable() = default;
    VLCachedWidgetPixmapsTable(const VLCachedWidgetPixmapsTable&) = delete;
    VLCachedWidgetPixmapsTable& operator=(const VLCachedWidgetPixmapsTable&) = delete;

    // The entry of key with one more reference, made (count 1) when there is
    // none.
    Entry* acquire(const Key& key)
    {
        if (Entry* entry = entries_.value(key, nullptr)) {
            ++entry->referenceCount_;
            return entry;
        }
        Entry* entry = new Entry(key);
        entries_.insert(key, entry);
        return entry;
    }

    // Drops one reference; the last removes and deletes the entry. Null is
    // ignored.
    void release(Entry* entry)
    {
        if (!entry)
            return;
        VL_ASSERT(entry->referenceCount_ > 0);
        if (--entry->referenceCount_ > 0)
            return;
        entries_.remove(entry->key());
        delete entry;
    }

    // current when its key equals key; otherwise current is released and
    // the entry of key acquired.
    Entry* keepOrReplace(Entry* current, const Key& key)
    {
        if (current && current->key() == key)
            return current;
        release(current);
        return acquire(key);
    }

    // For tests and diagnostics: the live entries and the references of one.
    int entryCount() const { return static_cast<int>(entries_.size()); }
    int referenceCountOf(const Key& key) const
    {
        const Entry* entry = entries_.value(key, nullptr);
        return entry ? entry->referenceCount() : 0;
    }

private:
    QHash<Key, Entry*> entries_;
};

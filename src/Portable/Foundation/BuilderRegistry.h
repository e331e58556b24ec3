#pragma once

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

template <class T>
class BuilderRegistration;

// Builders by name and by palette position. The registry keeps registrations
// in registration order (a registration's index is its position there) and an
// index of them by name, ordered byte by byte as unsigned values with a prefix
// first. It copies the names it is given. It never throws for absent names:
// they give null or false.
//
// Registrations are not owned. Thread: the GUI thread, and static
// initialisers and destructors; nothing is locked.
template <class T>
class BuilderRegistry
{
public:
    // Appends the registration and returns its index, which is also stored in
    // the registration. A name that is already registered keeps its earlier
    // registration for look-ups by name; the new one still gets a position.
    int32_t registerBuilder(BuilderRegistration<T>* registration, const char* name)
    {
        byName_.try_emplace(name, registration);
        builders_.push_back(Entry{registration, name});
        registration->index = static_cast<int32_t>(builders_.size() - 1);
        return registration->index;
    }

    // Removes the registration registered under name and returns true, or
    // returns false and changes nothing when the registry does not hold that
    // pair. Later registrations move down one position and their indices
    // follow, so that a position never names another builder than the one
    // found there; the removed registration's index becomes -1.
    bool unregisterBuilder(const char* name, BuilderRegistration<T>* registration)
    {
        auto named = byName_.find(name);
        if (named == byName_.end())
            return false;
        auto entry = builders_.begin();
        while (entry != builders_.end() && !(entry->registration == registration && entry->name == name))
            ++entry;
        if (entry == builders_.end())
            return false;

        entry = builders_.erase(entry);
        registration->index = -1;
        for (; entry != builders_.end(); ++entry)
            entry->registration->index = static_cast<int32_t>(entry - builders_.begin());

        // When the name was registered twice, look-ups fall back to the
        // earliest registration that remains under it.
        if (named->second == registration) {
            BuilderRegistration<T>* next = nullptr;
            for (Entry const& e : builders_) {
                if (e.name == name) {
                    next = e.registration;
                    break;
                }
            }
            if (next != nullptr)
                named->second = next;
            else
                byName_.erase(named);
        }
        return true;
    }

    // Moves the registration at position from to position to (both below
    // the count); the registrations between shift by one and every index
    // follows its registration. Lets a registry keep an order of its own
    // that differs from the order in which builders arrive.
    void moveBuilder(int32_t from, int32_t to)
    {
        VL_ASSERT(from >= 0 && from < builderCount() && to >= 0 && to < builderCount());
        const auto first = builders_.begin();
        if (from > to)
            std::rotate(first + to, first + from, first + from + 1);
        else if (from < to)
            std::rotate(first + from, first + from + 1, first + to + 1);
        for (int32_t i = std::min(from, to); i <= std::max(from, to); ++i)
            builders_[static_cast<std::size_t>(i)].registration->index = i;
    }

    // The registration looked up by name, or null.
    BuilderRegistration<T>* findBuilder(const char* name) const
    {
        auto named = byName_.find(name);
        return named == byName_.end() ? nullptr : named->second;
    }

    bool containsBuilder(const char* name) const { return byName_.find(name) != byName_.end(); }

    // The number of registrations, which is one past the last position.
    int32_t builderCount() const { return static_cast<int32_t>(builders_.size()); }

    // The registration at a palette position, which must be below the count.
    BuilderRegistration<T>* builderAt(int32_t position) const
    {
        VL_ASSERT(position >= 0 && position < builderCount());
        return builders_[static_cast<std::size_t>(position)].registration;
    }

private:
    struct Entry
    {
        BuilderRegistration<T>* registration;
        std::string name;
    };

    std::vector<Entry> builders_;
    // std::string orders by char_traits<char>, which compares as unsigned char.
    std::map<std::string, BuilderRegistration<T>*, std::less<>> byName_;
};

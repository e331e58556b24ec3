#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/BuilderRegistry.h"
#include "Portable/Foundation/Constructor.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

// One builder's entry in Factory<T>: its palette position (index, -1 while
// not registered) and its builder (not owned).
//
// Constructing a registration registers it at once under the builder's short
// name, so a static registration object next to its static builder is all a
// class needs; it works from any static initialiser because the registry is
// created on first use. The builder must outlive the registration: define the
// builder first. Destroying a registration that is still registered removes
// it quietly. The plug-in scan allocates registrations on the heap the same
// way and keeps them.
template <class T>
class BuilderRegistration
{
public:
    explicit BuilderRegistration(Constructor<T>* builder);
    ~BuilderRegistration();

    BuilderRegistration(BuilderRegistration const&) = delete;
    BuilderRegistration& operator=(BuilderRegistration const&) = delete;

    int32_t index = -1;
    Constructor<T>* constructor;
};

// The registry of builders of T (one for contraptions, one for editor forms)
// and the look-ups its users make. Look-ups by a name that has no builder throw
// BuilderNotFoundException, never answer null. Thread: the GUI thread and
// static initialisers.
template <class T>
class Factory
{
public:
    class BuilderNotFoundException : public std::exception
    {
    public:
        explicit BuilderNotFoundException(std::string name) : name_(std::move(name)) {}

        const char* what() const noexcept override { return "BuilderNotFoundException"; }

        // The name that was not found.
        const char* name() const noexcept { return name_.c_str(); }

    private:
        std::string name_;
    };

    Factory() = delete;

    // The registry of T, created on first use and never destroyed, so that
    // static registrations may use it from their initialisers and exit-time
    // destructors in any order.
    static BuilderRegistry<T>& instance()
    {
        static BuilderRegistry<T>* const registry = new BuilderRegistry<T>();
        return *registry;
    }

    // Throws BuilderNotFoundException when the registration is not registered
    // under shortName.
    static void unregisterBuilder(const char* shortName, BuilderRegistration<T>* registration)
    {
        if (!instance().unregisterBuilder(shortName, registration))
            throw BuilderNotFoundException(shortName);
    }

    // The registration under a short name.
    static BuilderRegistration<T>* builderNamed(const char* shortName)
    {
        BuilderRegistration<T>* registration = instance().findBuilder(shortName);
        if (registration == nullptr)
            throw BuilderNotFoundException(shortName);
        return registration;
    }

    // The palette position of the registration under a short name.
    static int32_t indexOf(const char* shortName) { return builderNamed(shortName)->index; }

    // The registration at a palette position, which must be below the count.
    static BuilderRegistration<T>* builderAt(int32_t position) { return instance().builderAt(position); }

    // Builds with the builder at a palette position; returns the new object
    // (owned by the caller) or null when the builder builds nothing.
    template <class... Context>
    static T* create(int32_t position, Context&&... context)
    {
        return builderAt(position)->constructor->create(std::forward<Context>(context)...);
    }
};

template <class T>
BuilderRegistration<T>::BuilderRegistration(Constructor<T>* builder) : constructor(builder)
{
    VL_ASSERT(builder != nullptr);
    Factory<T>::instance().registerBuilder(this, constructor->shortName());
}

template <class T>
BuilderRegistration<T>::~BuilderRegistration()
{
    if (index >= 0)
        Factory<T>::instance().unregisterBuilder(constructor->shortName(), this);
}

#include "Portable/PatchCore/ContraptionFactory.h"

#include <map>

namespace {

// Created on first use and never destroyed, so that registrations may use it
// from any static initialiser and the document from any later point.
std::map<std::string, ContraptionPinCounts, std::less<>>*& pinCountTable()
{
    static std::map<std::string, ContraptionPinCounts, std::less<>>* table = nullptr;
    return table;
}

} // namespace

void registerContraptionPinCounts(const ContraptionPinCounts& counts, const std::string& shortName)
{
    auto*& table = pinCountTable();
    if (table == nullptr)
        table = new std::map<std::string, ContraptionPinCounts, std::less<>>();
    table->try_emplace(shortName, counts);
}

const ContraptionPinCounts* lookupContraptionPinCounts(const std::string& shortName)
{
    const auto* table = pinCountTable();
    if (table == nullptr)
        return nullptr;
    const auto found = table->find(shortName);
    return found == table->end() ? nullptr : &found->second;
}

void unregisterContraptionBuilderQuietly(BuilderRegistration<SignalProcessor>* registration)
{
    try {
        Factory<SignalProcessor>::unregisterBuilder(registration->constructor->shortName(), registration);
    } catch (const Factory<SignalProcessor>::BuilderNotFoundException&) {
        // Already gone: nothing to do.
    }
}

/*
 * Keeps two independent maps, one for each direction, that translate between the names in a saved
 * text and the names given in the patch.
 */
#include "Portable/Application/ContraptionNameMapping.h"

void ContraptionNameMapping::add(const std::string& givenName, const std::string& savedName)
{
    // If one saved name is added with two given names, givenName returns the first, yet mappedName
    // still finds the saved name from either.
    savedToGiven_.try_emplace(savedName, givenName);
    givenToSaved_.try_emplace(givenName, savedName);
}

std::string ContraptionNameMapping::givenName(const std::string& savedName) const
{
    if (savedName.empty())
        return {};
    const auto found = savedToGiven_.find(savedName);
    return found == savedToGiven_.end() ? std::string() : found->second;
}

std::string ContraptionNameMapping::mappedName(const std::string& givenName) const
{
    const auto found = givenToSaved_.find(givenName);
    return found == givenToSaved_.end() ? std::string() : found->second;
}

std::unique_ptr<ContraptionNameMapping> createContraptionNameMapping()
{
    return std::make_unique<ContraptionNameMapping>();
}

#pragma once

#include <map>
#include <memory>
#include <string>

// The names of one read of a "patch" element: the name each contraption had
// in the text (its saved name) and the name it was given in the patch, which
// differs when the saved one was taken or not a valid identifier. Connections
// in the text, and the views and automation the document reads afterwards,
// refer to contraptions by saved name and find them through it. GUI thread.
class ContraptionNameMapping
{
public:
    // Records both directions; a key already present keeps its first value.
    void add(const std::string& givenName, const std::string& savedName);
    // The given name of a saved name; "" when the saved name is empty or
    // unknown.
    std::string givenName(const std::string& savedName) const;
    // The saved name a given name came from; "" when unknown.
    std::string mappedName(const std::string& givenName) const;

private:
    std::map<std::string, std::string> savedToGiven_;
    std::map<std::string, std::string> givenToSaved_;
};

// A new empty mapping, owned by the caller.
std::unique_ptr<ContraptionNameMapping> createContraptionNameMapping();

#pragma once

#include "Portable/Property/PropertyTable.h"

// The root of every object with properties (every contraption). It owns the
// property table; a class with properties overrides initPropertyTable to bind
// its class table and install its representation (see StaticPropertyTable).
class HasProperties
{
public:
    HasProperties();
    virtual ~HasProperties();

    HasProperties(const HasProperties&) = delete;
    HasProperties& operator=(const HasProperties&) = delete;

    // Installs the representation of this object's class in the table. Called
    // by the table on its first use, after construction is complete. The base
    // installs the shared null representation.
    virtual void initPropertyTable();

    PropertyTable& propertyTable() { return propertyTable_; }
    const PropertyTable& propertyTable() const { return propertyTable_; }

private:
    PropertyTable propertyTable_;
};

/*
 * Hands the bank the property table its base has already built.
 */
#include "Portable/PatchCore/HasPresets.h"

HasPresets::HasPresets() : presetBank_(propertyTable()) {}

HasPresets::~HasPresets() = default;

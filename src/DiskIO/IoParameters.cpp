/*
 * Defines the virtual destructor; every other member is left to implementations.
 */
#include "DiskIO/IoParameters.h"

IoParameters::~IoParameters() = default;

/*
 * Defines the interface's virtual destructor, its only member that is not pure.
 */
#include "DiskIO/IoBufferStorageAllocator.h"

IoBufferStorageAllocator::~IoBufferStorageAllocator() = default;

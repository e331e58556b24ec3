/*
 * Supplies the base class's out-of-line destructor and its empty stop request.
 */
#include "DiskIO/ThreadTask.h"

ThreadTask::~ThreadTask() = default;

void ThreadTask::requestStop() {}

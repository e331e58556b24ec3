/*
 * Holds one blocking read's result code from beginRead until finishRead collects it.
 */
#include "DiskIO/SynchronousInputStream.h"

#include "Portable/Foundation/Assert.h"

void SynchronousInputStream::beginRead(IoBuffer& buffer, uint32_t filePosition)
{
    VL_ASSERT(inFlight_ == 0);
    finishedCode_ = read(buffer, filePosition);
    // Set after a failed read too, since only finishRead reports the failure.
    inFlight_ = 1;
}

IoError::ErrorCode SynchronousInputStream::finishRead()
{
    VL_ASSERT(inFlight_ == 1);
    inFlight_ = 0;
    return finishedCode_;
}

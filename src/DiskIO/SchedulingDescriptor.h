#pragma once

#include <cstdint>

// How urgent an I/O operator's next step is: a class (0 most urgent to 5)
// and a deadline on the millisecond clock.
//
// Classes in use: 0 reads of a streaming input stream and all writes; 1
// reads of a cued input stream; 2 reads of an idle input stream; 3 sound-file
// identification; 4 sample loading for a reserved sample; 5 other sample
// loading.
struct SchedulingDescriptor
{
    int schedulingClass = 0;
    uint32_t deadline = 0;
    int extra = 0; // carried along, not used by the scheduler
};

#pragma once

#include "DiskIO/IoError.h"

#include <cstdint>

class ChunkCursor;

// Checks shared by the AIFF and WAVE readers. Headers are outside input: the
// streams divide by the frame size, size their frames by the channel count
// and derive rates from the sample rate, so a header whose numbers they
// cannot use is refused here rather than trusted.

// 0 when the numbers are usable; MALFORMED_FORMAT for no channels or a
// sample rate that is not a positive finite number; FORMAT_NOT_SUPPORTED for
// more than MAXIMUM_CHANNEL_COUNT channels or a byte rate beyond 32 bits.
IoError::ErrorCode checkHeaderNumbers(int channelCount, double sampleRate, int sampleFormat);

// The declared frame count cut to the whole frames whose bytes are in the
// file from dataStart on, so that a header claiming more than the file holds
// never leads to reads past its end or to buffers sized for data that is not
// there. Moves the file position.
uint32_t clampFrameCountToFile(ChunkCursor& cursor, uint32_t dataStart, uint32_t declaredFrames,
                               int frameSize);

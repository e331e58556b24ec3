#pragma once

#include "DiskIO/IoError.h"

#include <cstddef>
#include <cstdint>

class ChunkCursor;
class File;
class Soundfile;

// Checks and steps shared by the AIFF and WAVE readers and writers. Headers
// are outside input: the streams divide by the frame size, size their frames
// by the channel count and derive rates from the sample rate, so a header
// whose numbers they cannot use is refused here rather than trusted.

// 0 when the numbers are usable; MALFORMED_FORMAT for no channels or a
// sample rate that is not a finite number of at least 1 Hz; FORMAT_NOT_SUPPORTED for
// more than MAXIMUM_CHANNEL_COUNT channels or a byte rate beyond 32 bits.
IoError::ErrorCode checkHeaderNumbers(int channelCount, double sampleRate, int sampleFormat);

// The declared frame count cut to the whole frames whose bytes are in the
// file from dataStart on, so that a header claiming more than the file holds
// never leads to reads past its end or to buffers sized for data that is not
// there. Moves the file position.
uint32_t clampFrameCountToFile(ChunkCursor& cursor, uint32_t dataStart, uint32_t declaredFrames,
                               int frameSize);

// The significant bits of a new file of each sample-format code.
int significantBitsForFormat(int sampleFormat);

// Finds the chunk from the position on and, as the chunks may come in any
// order, once more from firstChunk: true, positioned on its size field.
// byteOrder (sfBigEndian or sfLittleEndian) is that of the chunk sizes.
bool findChunkInAnyOrder(ChunkCursor& cursor, const char code[4], int64_t firstChunk, int byteOrder);

// What a reader answers once it has recognised the form: the file is its
// format's even when its body is unusable, which code (if not 0) reports.
bool finishReadingHeader(Soundfile& soundfile, IoError::ErrorCode code);

// Writes a new file's header in one write, then the size of the form that
// encloses it (at offset 4, in byteOrder). False, with WRITE_ERROR set on the
// sound file, when the file does not take it.
bool writeNewHeader(File& file, Soundfile& soundfile, const uint8_t* bytes, std::size_t byteCount,
                    int byteOrder);

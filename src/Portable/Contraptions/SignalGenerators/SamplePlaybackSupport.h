#pragma once

#include "DiskIO/Sample.h"
#include "DiskIO/SampleBuffer.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"

#include <cmath>
#include <cstdint>

class ContraptionContext;

// What the sample-playing generators (the bubble blower, the loop player)
// share: their musical defaults, the audio thread's view of a loaded sample
// and the interpolating frame read.
namespace sampleplayback {

// GUI thread (constructors). 4/4 from the time-signature pool being read, or
// from a pool of the process's own.
TimeSignatureRef defaultFourFour();

// Audio thread. The loaded 16-bit frames of sample: the null buffer for the
// null sample, while it loads (unless the engine makes samples wait for the
// disk, as the export does), when its load failed, or when its data is not
// 16-bit. Never allocates; blocks only in the waiting mode.
SampleBuffer loadedInt16Buffer(const Sample& sample);

// The frames of a loaded 16-bit buffer as the players read them.
struct Int16Frames
{
    const int16_t* data = nullptr;
    // Frames of data, without the two guard frames that follow them.
    uint64_t frameCount = 0;
    bool stereo = false;

    bool isEmpty() const { return data == nullptr || frameCount == 0; }

    // Takes buffer's frames (the buffer must stay held while they are read);
    // empty for the null buffer.
    void take(const SampleBuffer& buffer)
    {
        if (buffer.isNull()) {
            *this = Int16Frames{};
            return;
        }
        data = buffer.int16Data();
        frameCount = buffer.frameCount();
        stereo = buffer.channelCount() == 2;
    }

    // The frame at position (frames, 0 <= position, below the frame count
    // or a little past it) interpolated linearly with the next one, scaled
    // to +-1; a mono buffer gives the same value twice. k is the whole frame
    // below the position, kept within the guard frames whatever rounding
    // does to very long positions.
    void read(double position, float& left, float& right) const
    {
        auto k = static_cast<uint64_t>(std::floor(position));
        if (k > frameCount)
            k = frameCount;
        const double f = position - static_cast<double>(k);
        if (stereo) {
            const int16_t* s = data + 2 * k;
            left = static_cast<float>((s[0] + f * (s[2] - s[0])) * (1.0 / 32768.0));
            right = static_cast<float>((s[1] + f * (s[3] - s[1])) * (1.0 / 32768.0));
        } else {
            const int16_t* s = data + k;
            left = static_cast<float>((s[0] + f * (s[1] - s[0])) * (1.0 / 32768.0));
            right = left;
        }
    }
};

} // namespace sampleplayback

#pragma once

#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"

#include <atomic>
#include <cstdint>
#include <memory>

// How the sound-file engines treat their owners' properties. "Changed": the
// change counter differs from the last-seen copy; "consume": the copy
// catches up; "set": store and move the counter, like any user's change;
// "publish": set, then consume, so that the engine's own write is not taken
// for a request.
namespace soundfileproperties {

inline bool changed(const Property& property)
{
    return property.changeCounter() != property.seenCounter();
}
inline void consume(Property& property)
{
    property.setSeenCounter(property.changeCounter());
}
template <class P, class V>
void publish(P& property, const V& value)
{
    property.setValue(value);
    consume(property);
}
// A true flag becomes false (counted); a false one is left alone.
inline void clear(BoolProperty& property)
{
    if (property.value())
        property.setValue(false);
}
// A recorder's two controls off, as the recorder's own doing: cleared and
// consumed, "RecordActive" first.
inline void switchOff(BoolProperty& recordActive, BoolProperty& playActive)
{
    clear(recordActive);
    consume(recordActive);
    clear(playActive);
    consume(playActive);
}

} // namespace soundfileproperties

// The properties of a sound-file player, owned by the contraption that
// drives the engine and passed on every call.
struct SoundfilePlaybackProperties
{
    // The file to play.
    SoundfileProperty& file_;
    // Play while true.
    BoolProperty& active_;
    // Read-only: playing, waiting between loop passes or stopped.
    EnumProperty& state_;
    BoolProperty& loop_;
    // Silence between loop passes, ms (at the patch's sample rate).
    DoubleProperty& loopDelay_;
    // Every change of "Active" also returns to the start.
    BoolProperty& autoRewind_;
    // The play position in ms of file time: written by the user to seek,
    // published by the engine after every block it plays.
    DoubleProperty& location_;
};

// Streams one sound file into two signal vectors with play, loop (with a
// pause between passes), rewind and seek. A file of one channel plays on both
// outputs; of more than two, its first two channels play. The file's sample
// rate is converted to the patch's.
//
// The engine keeps no properties: it compares the change counters of its
// owner's properties with their last-seen copies at every block, and marks
// its own writes of "State" and "Location" so that they are not taken for
// requests.
//
// Its disk stream is made and freed away from the audio thread (see
// SoundfileStreamHandOver): the block in which a file becomes ready asks for
// the stream, and a later block adopts it. A seek cues the stream and the
// engine plays silence until the stream's data has arrived.
//
// Thread: process and setSampleRate on the thread that runs the patch, which
// owns the disk engine's audio context; they allocate nothing. The
// constructor, setDefaultProperties and the destructor on the GUI thread.
class SoundfilePlaybackEngine
{
public:
    enum State : int32_t
    {
        playing = 0,
        waitingBetweenPasses = 1,
        stopped = 2,
    };

    SoundfilePlaybackEngine() = default;
    // Retires the stream, if any.
    ~SoundfilePlaybackEngine();

    SoundfilePlaybackEngine(const SoundfilePlaybackEngine&) = delete;
    SoundfilePlaybackEngine& operator=(const SoundfilePlaybackEngine&) = delete;

    // The defaults, each written with its change counter moved: no file,
    // inactive, stopped, no loop, no pause, no rewind, position 0.
    static void setDefaultProperties(const SoundfilePlaybackProperties& properties);

    // Writes frameCount (at most 64) frames of the file, or of silence, to
    // left and right. sampleRate: the patch's, in Hz.
    void process(float* left, float* right, int32_t frameCount, const SoundfilePlaybackProperties& properties,
                 double sampleRate);

    // The stream's conversion ratio becomes the file's rate over this one.
    void setSampleRate(double sampleRate);

    // Whether a stream is in use: published by the thread that runs the
    // patch whenever it takes or drops one, so any thread may ask.
    bool hasStream() const { return streamInUse_.load(std::memory_order_acquire); }

private:
    void adoptStream(const SoundfilePlaybackProperties& properties, double sampleRate);
    void dropStream();
    void publishStreamInUse() { streamInUse_.store(stream_ != nullptr, std::memory_order_release); }

    std::unique_ptr<InputSoundfileStream> stream_;
    // Whether stream_ is set, for other threads (hasStream).
    std::atomic<bool> streamInUse_{false};
    SoundfileStreamHandOver handOver_;
    // The file the outstanding request is for, and the last file whose
    // stream could not be made (not asked for again).
    Soundfile requested_;
    Soundfile failed_;
    // The stream position at the start of the last read, or UINT32_MAX
    // after a seek past the end; a position below it means a wrap.
    uint32_t lastReadPosition_ = 0;
    // Output frames of the current pause between passes so far.
    uint32_t loopDelayElapsed_ = 0;
    bool awaitingCue_ = false;
};

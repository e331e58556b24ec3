#pragma once

#include "DiskIO/IoError.h"
#include "DiskIO/SampleFormat.h"

#include <cstdint>

class File;
class PortableFilePath;
class SoundfileContainer;
class SoundfileFormat;
class SoundfileHeader;
class SoundfileRepresentation;

// A counted handle to the engine's shared record of one sound file on disk:
// its path, how far its identification has got, its format and header, and
// the numbers the streams need. Handles are held on the GUI, audio, I/O and
// loader threads; copying and releasing them is safe from any thread. The
// null handle refers to no sound file.
//
// The state is published with release ordering after everything it covers
// has been written: a thread that sees sReady (or sError) through state() may
// read the format information (or the error code) without a lock. Only one
// thread at a time writes a sound file: the GUI thread before it hands the
// sound file to the I/O thread, the I/O thread while it identifies the file
// or writes its header.
class Soundfile
{
public:
    enum State : int
    {
        sLoading = 0,
        sPendingCreation = 1,
        sReady = 2,
        sError = 3,
    };

    // The null handle.
    Soundfile() = default;
    static Soundfile null() { return Soundfile(); }

    // A new handle to an existing representation (counted up); null gives
    // the null handle. The sound-file pool uses it to hand out its entries.
    explicit Soundfile(SoundfileRepresentation* representation);

    // A new handle to a representation whose count has not yet reached 0, or
    // the null handle when it has (its last handle was released on another
    // thread and its container is about to destroy it). Any thread.
    static Soundfile acquireIfAlive(SoundfileRepresentation* representation);

    Soundfile(const Soundfile& other);
    Soundfile& operator=(const Soundfile& other);
    ~Soundfile();

    // A new sound file for reading: sLoading, the unknown format, the null
    // header, count 1 (this handle). When the last handle goes, the
    // representation is handed to container, or deleted at once when the
    // container is null. Any thread; allocates.
    static Soundfile createForReading(const PortableFilePath& path, SoundfileContainer* container);

    // A new sound file about to be written with format: sPendingCreation,
    // filled in by the format's makeHeader (sample rate in frames per second,
    // 1 to MAXIMUM_CHANNEL_COUNT channels, a SampleFormat code). No file is
    // touched. Any thread; allocates.
    static Soundfile createForCreation(const PortableFilePath& path, SoundfileContainer* container,
                                       const SoundfileFormat& format, double sampleRate, int channelCount,
                                       int sampleFormat);

    bool isNull() const { return representation_ == nullptr; }
    // The shared record, or null; the handle keeps it alive.
    SoundfileRepresentation* representation() const { return representation_; }

    // Bytes of one sample: 1 for sfUInt8 and sfInt8, 2 for sfInt16, 3 for
    // sfInt24, 4 for sfInt32 and sfFloat32; any other code is a programming
    // error.
    static int bytesPerSample(int sampleFormat);

    // Read accessors: any thread, without a lock (see above). Not for the
    // null handle.
    State state() const;
    IoError::ErrorCode errorCode() const;
    const PortableFilePath& path() const;
    const SoundfileFormat& format() const;
    const SoundfileHeader& header() const;
    double sampleRate() const; // frames per second
    int channelCount() const;
    int sampleFormat() const; // SampleFormat code
    int significantBits() const;
    int byteOrder() const; // ByteOrder code
    int frameSize() const; // bytes per frame
    uint32_t frameCount() const;
    int32_t bytesPerSecond() const;
    uint32_t dataStart() const; // byte offset of the first frame

    // Stores what a format found or decided: the format, a copy of header
    // (in place, no allocation), the numbers, and the frame size and bytes
    // per second derived from them. A byte rate beyond 32 bits is stored as
    // INT32_MAX. The thread that writes the sound file.
    void setFormatInfo(const SoundfileFormat& format, const SoundfileHeader& header, double sampleRate,
                       int significantBits, int byteOrder, uint32_t frameCount, uint32_t dataStart,
                       int channelCount, int sampleFormat);

    // From sLoading or sPendingCreation to sReady (else a programming error).
    void setReady();

    // The unknown format, the null header, code, sError.
    void setError(IoError::ErrorCode code);

    // Points the sound file at another path and starts over: the unknown
    // format, the null header, no error, sLoading. GUI thread, while no other
    // thread uses the sound file.
    void resetForPath(const PortableFilePath& path);

    // Records frameCount frames (more than now; a header must be present):
    // has the header rewrite the file's size fields and stores the count only
    // when that succeeds. trailingBytes: the bytes of the chunks that the
    // form holds after the sample data. Returns the header's code. I/O
    // thread.
    IoError::ErrorCode extendFrameCount(File& file, uint32_t frameCount, uint64_t trailingBytes = 0);

    // Output streams of the file that have been asked to end and have not yet
    // written all they were given. A stream for the file made before they
    // have would start from a header that is about to change. Any thread.
    void addClosingWriter() const;
    void removeClosingWriter() const;
    int closingWriterCount() const;

    // The file's size and modification time as its identification found
    // them: stored by the thread that identifies it, before it publishes the
    // state; read (fileStampKnown first) once the state is sReady.
    void setFileStamp(uint64_t size, int64_t modifiedNanoseconds);
    bool fileStampKnown() const;
    uint64_t fileStampSize() const;
    int64_t fileStampModified() const;

    // An output stream of the program has opened the file: from then on the
    // file on disk changes by the program's own hand, and the header here
    // follows it. Any thread.
    void noteWrittenHere() const;
    bool writtenHere() const;

    // A stream of the file failed to read it (gone, unreadable, or rewritten
    // by another program into something the header here no longer
    // describes): code says why; the first code stays. The sound file keeps
    // its state and header, which other holders may be reading, so that the
    // failure shows through this mark alone: to the editors, which show the
    // file as missing, and to an export, which names the file. NO_ERROR while
    // no stream failed. Any thread; the mark goes when the sound file is
    // pointed at another path, and the pool no longer hands the marked sound
    // file out: its path is looked at afresh in a new one.
    void noteUnreadable(IoError::ErrorCode code) const;
    IoError::ErrorCode unreadableCode() const;

    // Sleeps in steps of 10 ms, at most timeoutMs / 10 + 1 times, while the
    // sound file is sLoading; true when it is still loading afterwards. Not
    // for the audio thread.
    static bool waitWhileLoading(const Soundfile& soundfile, int32_t timeoutMs);

private:
    void release();

    SoundfileRepresentation* representation_ = nullptr;
};

#pragma once

#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/OutputSoundfileStream.h"
#include "DiskIO/Soundfile.h"

#include <atomic>
#include <memory>

// Makes and frees the disk streams of one sound-file engine away from the
// audio thread. Building a stream allocates (its file, queue, operator and
// sample copier) and destroying one frees them, which the audio thread must
// not do; what must happen on the audio thread is only the talk with the I/O
// thread through the audio context's arena. So the audio thread asks for a
// stream and takes it from a later block, once the process-wide maker thread
// has built it (an output stream's file object, the one part of a stream
// made in the arena, is made by the requester and handed over); and it
// retires a stream by terminating its queue itself and handing the empty
// shell to the maker thread to free. The terminated queue itself (its
// operator, file and buffers) is still freed where its termination comes
// back, in the audio context: its requests live in that context's arena.
//
// The streams are made over the disk I/O engine's parameters, scheduler and
// audio port (SoundfileEngine), with sample-rate conversion for input.
//
// One request may be outstanding per hand-over. Thread: the constructor and
// destructor on the GUI thread; everything else on the thread that runs the
// patch (the audio thread, or the GUI thread while audio is off), which must
// own the disk engine's audio context for retire.
class SoundfileStreamHandOver
{
public:
    // Starts the shared maker thread on first use.
    SoundfileStreamHandOver();
    // Waits for a request in flight, then retires what it made.
    ~SoundfileStreamHandOver();

    SoundfileStreamHandOver(const SoundfileStreamHandOver&) = delete;
    SoundfileStreamHandOver& operator=(const SoundfileStreamHandOver&) = delete;

    // Ask for an input stream over a ready sound file, or an output stream
    // over a ready or pending-creation one. False when a request is still
    // outstanding, the disk engine does not run or the maker's queue is full
    // (ask again at a later block). Never allocates or waits.
    bool requestInput(const Soundfile& soundfile);
    bool requestOutput(const Soundfile& soundfile);

    // A request was made and its result not yet taken.
    bool isOutstanding() const { return outstanding_; }

    // Once the outstanding request is answered: true, with the stream in
    // stream (null when it could not be made). False while it is still
    // being made (or nothing was asked for). A cancelled request's stream is
    // retired here and never handed out. While the disk engine's streams of
    // that direction wait for the disk (an export renders faster than real
    // time and must lose nothing), this waits for the maker as a read waits
    // for its data, so a stream asked for in a block is there in that block.
    bool takeInput(std::unique_ptr<InputSoundfileStream>& stream);
    bool takeOutput(std::unique_ptr<OutputSoundfileStream>& stream);

    // Forget the outstanding request: its stream is retired when it comes.
    void cancel();

    // Terminate the stream's queue on this thread and have the maker thread
    // free the rest; stream is empty afterwards. An empty stream is left
    // alone. When the maker's queue is full the stream is deleted here, which
    // frees on this thread; the queue holds far more than the engines ever
    // have in flight.
    static void retire(std::unique_ptr<InputSoundfileStream>& stream);
    static void retire(std::unique_ptr<OutputSoundfileStream>& stream);

    // Whether the disk engine's input (output) streams wait for the disk
    // rather than miss data: the engines then wait for a cue too. False
    // without a running disk engine.
    static bool inputWaitsForDisk();
    static bool outputWaitsForDisk();

    // Waits until the maker thread has handled every job handed to it so
    // far. Not for the audio thread. The disk engine's terminate waits with
    // it (the maker registers it when it starts), as the streams it frees
    // release their sound files into the engine's queues.
    static void waitUntilIdle();
    // For tests: whether the maker has handled every job handed to it.
    static bool isIdle();

    class Maker;

private:
    friend class Maker;

    bool request(bool output, const Soundfile& soundfile);
    bool take(bool output);
    void waitForAnswer() const;

    // Written by the maker thread, then published by answered_.
    std::unique_ptr<InputSoundfileStream> madeInput_;
    std::unique_ptr<OutputSoundfileStream> madeOutput_;
    std::atomic<bool> answered_{false};
    // The patch-running thread's own book-keeping.
    bool outstanding_ = false;
    bool cancelled_ = false;
};

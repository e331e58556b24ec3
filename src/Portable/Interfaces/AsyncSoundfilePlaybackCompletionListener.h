#pragma once

// Told that a sound file played through the preview outputs has reached its
// end. The engine calls it once per preview, on the thread of the preview's
// audio callback, so it must not block, allocate or take locks: post a
// message and return. The engine does not own the listener; its owner keeps
// it alive until the preview has been stopped or its end reported.
class AsyncSoundfilePlaybackCompletionListener
{
public:
    virtual ~AsyncSoundfilePlaybackCompletionListener() = default;
    virtual void soundfilePlaybackCompleted() = 0;
};

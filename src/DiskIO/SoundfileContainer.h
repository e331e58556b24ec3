#pragma once

class SoundfileRepresentation;

// Receives a sound-file representation when its last handle is released, so
// that it is destroyed on the thread that owns it rather than on whichever
// thread happened to let go last.
class SoundfileContainer
{
public:
    virtual ~SoundfileContainer();

    // Called on the releasing thread (any thread) with the representation
    // whose count just reached 0; the container takes ownership and must
    // delete it eventually.
    virtual void destroy(SoundfileRepresentation* representation) = 0;
};

#pragma once

#include "DiskIO/ReturnableRoundTripActiveMessage.h"
#include "DiskIO/Soundfile.h"

// The service through which other threads wait for sound files to be
// identified: a request sent to the I/O thread comes back when its sound
// file is ready, or after the identification that was under way, whatever
// its outcome. The sound-file pool's operator provides it.
class SoundfileFormatIdentifier
{
public:
    class IdentificationNotificationRequest;

    virtual ~SoundfileFormatIdentifier();

    // I/O thread: returns the request at once when its sound file is ready;
    // else keeps it until that sound file is identified, the request is
    // cancelled or the pool terminates.
    virtual void requestNotification(IdentificationNotificationRequest* request) = 0;

    // I/O thread: returns a request that is still kept; nothing otherwise.
    virtual void cancelNotification(IdentificationNotificationRequest* request) = 0;
};

// A round trip to the identifier, holding a counted handle to the sound file
// it waits for; what to do on its return (completed) is the sender's.
class SoundfileFormatIdentifier::IdentificationNotificationRequest : public ReturnableRoundTripActiveMessage
{
public:
    IdentificationNotificationRequest(SoundfileFormatIdentifier& identifier, const Soundfile& soundfile)
        : identifier_(identifier), soundfile_(soundfile)
    {
    }

    // Releases the handle.
    ~IdentificationNotificationRequest() override;

    void execute() override;

    const Soundfile& soundfile() const { return soundfile_; }

private:
    SoundfileFormatIdentifier& identifier_;
    Soundfile soundfile_;
};

#pragma once

#include "Portable/Interfaces/AudioStreamProcessorException.h"

#include <string>

// A failure of the stream controller over PortAudio: either a text of the
// controller's own, or an error code of the audio library, told in the
// library's words and number.
class PortAudioAudioStreamProcessorException : public AudioStreamProcessorException
{
public:
    // The message is used as it is.
    explicit PortAudioAudioStreamProcessorException(const std::string& message);
    // The library's text for code, then " (PortAudio error <code>)."; for an
    // unanticipated host error (-9999) a second line with the host's own
    // error text follows. Reads the library's last host error, so it is made
    // on the thread that got the code (the GUI thread).
    explicit PortAudioAudioStreamProcessorException(int code);

    static std::string messageForCode(int code);
};

/*
 * Turns a PortAudio failure into the text of an exception. A given text passes through unchanged,
 * while an error code goes through the static messageForCode before the base class is constructed.
 */
#include "Portable/Application/PortAudioAudioStreamProcessorException.h"

#include <portaudio.h>

PortAudioAudioStreamProcessorException::PortAudioAudioStreamProcessorException(const std::string& message)
    : AudioStreamProcessorException(message)
{
}

PortAudioAudioStreamProcessorException::PortAudioAudioStreamProcessorException(int code)
    : AudioStreamProcessorException(messageForCode(code))
{
}

std::string PortAudioAudioStreamProcessorException::messageForCode(int code)
{
    const char* text = Pa_GetErrorText(code);
    std::string message =
        std::string(text != nullptr ? text : "") + " (PortAudio error " + std::to_string(code) + ").";
    // The line break is added even when the host supplied no text.
    if (code == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        message += "\r\n";
        if (host != nullptr && host->errorText != nullptr)
            message += host->errorText;
    }
    return message;
}

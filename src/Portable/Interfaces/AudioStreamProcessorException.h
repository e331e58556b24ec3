#pragma once

#include <stdexcept>
#include <string>

// A failure of the audio stream controller, reported to its callers with the
// text the user is shown (opening a stream the devices or the host API cannot
// give, no output device selected, an error of the audio library).
class AudioStreamProcessorException : public std::runtime_error
{
public:
    explicit AudioStreamProcessorException(const std::string& message) : std::runtime_error(message) {}
};

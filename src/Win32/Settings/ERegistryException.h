#pragma once

#include <exception>
#include <string>

// A registry call that had to succeed failed. The message names the call and
// the value, e.g. "Registry RegSetValueEx failed for value 'SampleRate'".
class ERegistryException : public std::exception
{
public:
    explicit ERegistryException(std::string message);
    ~ERegistryException() override;

    const char* what() const noexcept override;

private:
    std::string message_;
};

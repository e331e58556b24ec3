#include "Win32/Settings/ERegistryException.h"

#include <utility>

ERegistryException::ERegistryException(std::string message) : message_(std::move(message)) {}

ERegistryException::~ERegistryException() = default;

const char* ERegistryException::what() const noexcept
{
    return message_.c_str();
}

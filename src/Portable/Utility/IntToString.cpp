#include "Portable/Utility/IntToString.h"

#include "Portable/Foundation/Assert.h"

#include <charconv>
#include <system_error>

IntToString::IntToString(int32_t value)
{
    // One byte is kept for the terminating NUL.
    auto const [end, error] = std::to_chars(s_, s_ + sizeof(s_) - 1, value);
    VL_ASSERT_MSG(error == std::errc(), "sprintflen < sizeof(s_)");
    *end = '\0';
}

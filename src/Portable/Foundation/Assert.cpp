#include "Portable/Foundation/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

void assertionFailed(const char* condition, const char* file, int line) noexcept
{
    // stdio rather than iostreams: this may run while static objects are gone.
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace velmora

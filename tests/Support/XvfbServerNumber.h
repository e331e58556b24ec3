#pragma once

// xvfb-run -a takes the first display number that has no lock file, so two
// runs that start together can both take it; the later X server then fails
// and its program finds no display. Each test process starts the search at a
// number of its own, from its process id, which concurrent tests never share.
// (Numbers from 30100 up are left to the tests ctest starts under xvfb-run
// directly, which name theirs.)

#include <string>

#include <unistd.h>

namespace testsupport {

inline std::string xvfbServerNumber()
{
    return std::to_string(100 + getpid() % 30000);
}

} // namespace testsupport

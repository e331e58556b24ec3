#pragma once

// Files that tests read from the source tree (peer scripts, sample data),
// found from any working folder: the tree is compiled into every test
// program, and VELMORA_SOURCE_DIR, which the test runner sets, may point
// elsewhere (a tree that has moved since the build).

#include <cstdlib>
#include <string>

#ifndef VELMORA_TEST_SOURCE_ROOT
#error "test programs are built with VELMORA_TEST_SOURCE_ROOT (see velmora_test)"
#endif

namespace testsupport {

// The path of a file named by its folder below tests/ and its name.
inline std::string testSourceFile(const std::string& folder, const std::string& name)
{
    const char* sourceDir = std::getenv("VELMORA_SOURCE_DIR");
    const std::string tests =
        sourceDir != nullptr ? std::string(sourceDir) + "/tests" : VELMORA_TEST_SOURCE_ROOT;
    return tests + "/" + folder + "/" + name;
}

} // namespace testsupport

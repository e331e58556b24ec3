#include "Win32/SharedLibraryHandle.h"

#include "Portable/Foundation/PortableFilePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <dlfcn.h>
#include <string>
#include <xmmintrin.h>

namespace {

const PortableFilePath kModulePath(VELMORA_TEST_MODULE_PATH, PortableFilePath::NATIVE_PATH);

// The module's entry point through the handle's system handle.
int answer(const SharedLibraryHandle& handle)
{
    using Function = int (*)();
    auto function = reinterpret_cast<Function>(::dlsym(handle.moduleHandle(), "velmoraTestModuleAnswer"));
    return function != nullptr ? function() : -1;
}

bool moduleIsLoaded()
{
    void* probe = ::dlopen(VELMORA_TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (probe == nullptr)
        return false;
    ::dlclose(probe);
    return true;
}

// Round to nearest, all exceptions masked, no flags raised, denormals kept.
bool floatingPointStateIsClean()
{
    return _mm_getcsr() == 0x1F80U && std::fetestexcept(FE_ALL_EXCEPT) == 0;
}

TEST(SharedLibraryHandle, CopiesShareOneLoadAndTheLastReleaseUnloads)
{
    ASSERT_FALSE(moduleIsLoaded());
    SharedLibraryHandle first = SharedLibraryHandle::load(kModulePath);
    ASSERT_FALSE(first.isNull()) << ::dlerror();
    // The module's start-up code changed the state; loading put it back.
    EXPECT_TRUE(floatingPointStateIsClean());
    EXPECT_EQ(answer(first), 42);

    {
        SharedLibraryHandle second(first);
        SharedLibraryHandle third;
        third = second;
        first.release();
        EXPECT_TRUE(first.isNull());
        EXPECT_EQ(first.moduleHandle(), nullptr);
        first.release(); // a null handle ignores it
        EXPECT_TRUE(moduleIsLoaded());
        EXPECT_EQ(answer(third), 42);
        third = third;
        second.release();
        EXPECT_TRUE(moduleIsLoaded());
    } // third goes with the scope: the last reference

    EXPECT_FALSE(moduleIsLoaded());
    EXPECT_TRUE(floatingPointStateIsClean()); // after the module's clean-up code
}

TEST(SharedLibraryHandle, MissingLibrariesGiveNullHandles)
{
    EXPECT_TRUE(
        SharedLibraryHandle::load(PortableFilePath("/nonexistent/plugin.so", PortableFilePath::NATIVE_PATH))
            .isNull());
    EXPECT_TRUE(SharedLibraryHandle::load(PortableFilePath()).isNull());
    EXPECT_TRUE(floatingPointStateIsClean());
}

// The module's own path written as a network path names a file on another
// machine: it must not load the local module through "//first-folder/...".
TEST(SharedLibraryHandle, NetworkPathsDoNotLoadLocalLibraries)
{
    const std::string local = VELMORA_TEST_MODULE_PATH;
    ASSERT_EQ(local.front(), '/');
    std::string windows = local;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    for (const PortableFilePath& remote : {PortableFilePath("\\" + windows, PortableFilePath::WINDOWS_PATH),
                                           PortableFilePath("file:/" + local, PortableFilePath::FILE_URI)}) {
        SCOPED_TRACE(remote.toFileUri());
        SharedLibraryHandle handle = SharedLibraryHandle::load(remote);
        EXPECT_TRUE(handle.isNull());
        EXPECT_EQ(handle.moduleHandle(), nullptr);
    }
    EXPECT_FALSE(moduleIsLoaded());
}

} // namespace

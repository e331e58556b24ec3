/*
 * Keeps a dlopen module and its count in one heap record that handles share by pointer. load
 * creates the record with a count of 1, copying adds one, and release, which assignment and the
 * destructor also go through, takes one away.
 */
#include "Win32/SharedLibraryHandle.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "Win32/Win32Process.h"

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <string>

struct SharedLibraryHandle::Record
{
    void* module;
    std::atomic<int32_t> count;
};

SharedLibraryHandle::SharedLibraryHandle(const SharedLibraryHandle& other) : record_(other.record_)
{
    if (record_ != nullptr)
        record_->count.fetch_add(1, std::memory_order_relaxed);
}

SharedLibraryHandle& SharedLibraryHandle::operator=(const SharedLibraryHandle& other)
{
    // Without this test, assigning a handle to itself would null its own record_ in release and
    // leave it empty.
    if (record_ != other.record_) {
        release();
        record_ = other.record_;
        if (record_ != nullptr)
            record_->count.fetch_add(1, std::memory_order_relaxed);
    }
    return *this;
}

SharedLibraryHandle::~SharedLibraryHandle()
{
    release();
}

SharedLibraryHandle SharedLibraryHandle::load(const PortableFilePath& fileName)
{
    SharedLibraryHandle handle;
    // An empty native text (an empty path, or one on a network host) would
    // make dlopen hand back the program itself.
    const std::string nativePath = fileName.toNativePath();
    if (nativePath.empty())
        return handle;
    resetFpuControlWord();
    void* module = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    resetFpuControlWord();
    if (module != nullptr)
        handle.record_ = new Record{module, 1};
    return handle;
}

void SharedLibraryHandle::release()
{
    if (record_ == nullptr)
        return;
    Record* record = record_;
    record_ = nullptr;
    // fetch_sub returns the count before the subtraction, so 1 means the last reference.
    // Acquire-release ordering makes other threads' earlier use of the record finish before it is
    // deleted.
    if (record->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        resetFpuControlWord();
        ::dlclose(record->module);
        resetFpuControlWord();
        delete record;
    }
}

void* SharedLibraryHandle::moduleHandle() const
{
    return record_ != nullptr ? record_->module : nullptr;
}

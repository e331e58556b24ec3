#pragma once

class PortableFilePath;

// A loaded shared library shared by reference count: copies share one record,
// and the last release unloads the library. The floating-point state is put
// back (resetFpuControlWord) around loading and unloading, so a library whose
// start-up or clean-up code changes it cannot disturb the audio code.
//
// The count is atomic, so copies may be released on different threads;
// loading and the last release run foreign code and belong on the GUI thread.
class SharedLibraryHandle
{
public:
    // A null handle.
    SharedLibraryHandle() = default;
    SharedLibraryHandle(const SharedLibraryHandle& other);
    SharedLibraryHandle& operator=(const SharedLibraryHandle& other);
    // Releases this reference.
    ~SharedLibraryHandle();

    // Loads the library at the path; a null handle when it cannot be loaded.
    static SharedLibraryHandle load(const PortableFilePath& fileName);

    // Drops this reference (unloading at the last one); the handle becomes
    // null. Nothing happens on a null handle.
    void release();

    bool isNull() const { return record_ == nullptr; }
    // The system's handle, for looking up entry points; null on a null handle.
    void* moduleHandle() const;

private:
    struct Record;
    Record* record_ = nullptr;
};

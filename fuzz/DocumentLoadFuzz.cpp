// Documents, document sets and clipboard fragments are outside input:
// whatever the bytes, loading them into the document (and the set, and
// pasting them) must end in a result and a message, never in an assertion
// or a fault, and what was loaded must be written again.

#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The file each input is written to, made once per process and removed
// when the run ends, so that runs leave nothing behind. Kept in a plain
// array, which outlives every exit handler.
char inputPathText[] = "/tmp/velmora-document-fuzz-XXXXXX";

const char* inputPath()
{
    static const bool made = [] {
        const int descriptor = ::mkstemp(inputPathText);
        if (descriptor < 0)
            std::abort();
        ::close(descriptor);
        std::atexit([] { ::unlink(inputPathText); });
        return true;
    }();
    (void)made;
    return inputPathText;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // One document for the whole run, as the program has one.
    static VLDocument* const document = new VLDocument();
    const char* const path = inputPath();
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const PortableFilePath input(path, PortableFilePath::NATIVE_PATH);

    bool discarded = false;
    document->load(input, discarded);
    document->writeToNewDomDocument();
    document->readPatchSelectionText(std::string_view(reinterpret_cast<const char*>(data), size), 16, -16);
    document->writeToNewDomDocument();
    document->clear();

    DocumentSet set;
    set.load(input, discarded);
    return 0;
}

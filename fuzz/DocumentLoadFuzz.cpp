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

// The file each input is written to, once per process.
const std::string& inputPath()
{
    static const std::string path = [] {
        std::string pattern = "/tmp/velmora-document-fuzz-XXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0)
            std::abort();
        ::close(descriptor);
        return pattern;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // One document for the whole run, as the program has one.
    static VLDocument* const document = new VLDocument();
    const std::string& path = inputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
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

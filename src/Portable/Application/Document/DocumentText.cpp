/*
 * Reads a document file into memory, with a limit on its size and with LF line ends, and parses
 * such text into a DOM, trying a second time when the text holds bytes that are not UTF-8.
 * DocumentSet::load shows the order of use: readDocumentText, parseDocumentText, then
 * documentVersion on the root. No state is kept between calls.
 */
#include "Portable/Application/Document/DocumentText.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/XmlEscaping.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlReading.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool readDocumentText(const PortableFilePath& path, std::string& text)
{
    text.clear();
    // Opened without waiting and looked at before anything is read: a FIFO
    // chosen as a document would otherwise block the open until something
    // writes to it. Only a regular file is read.
    const int fd = ::open(path.toNativePath().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status
    {
    };
    // The size is tested before the resize below, which allocates that much at once.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > kMaximumDocumentFileSize) {
        ::close(fd);
        return false;
    }
    // From here the FILE owns the descriptor and closes it. If fdopen fails, the descriptor is
    // still ours to close.
    const std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return false;
    }
    text.resize(static_cast<std::size_t>(status.st_size));
    const std::size_t read = std::fread(text.data(), 1, text.size(), file.get());
    if (std::ferror(file.get()))
        return false;
    // A file that shrank while it was read is taken as far as it went.
    text.resize(read);
    if (text.find('\r') != std::string::npos)
        text = normalisedLineEnds(text);
    return true;
}

std::string normalisedLineEnds(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // Only the CR of a CR LF pair is dropped; a lone CR stays.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

bool isLegacyTextDocument(std::string_view text)
{
    // A text shorter than four bytes gives a shorter piece, which cannot match.
    return text.substr(0, 4) == ".vlh";
}

double documentVersion(const InstancePtr<DOM::Element>& root)
{
    const double version = attributeAsDouble(root, "version", 1.0);
    return std::isnan(version) ? 1.0 : version;
}

InstancePtr<DOM::Document> parseDocumentText(const std::string& text)
{
    const auto newDocument = [] {
        return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(),
                                                                  std::string());
    };
    InstancePtr<DOM::Document> dom = newDocument();
    try {
        XmlParser::parseText(dom, text);
        return dom;
    } catch (const XmlParserException& e) {
        if (e.code() != XmlParserException::INVALID_CHARACTER)
            throw;
        // If nothing was replaced, a second parse would fail the same way, so the first exception
        // goes on to the caller.
        const std::string bytesAsReferences = withStrayBytesAsReferences(text);
        if (bytesAsReferences == text)
            throw;
        // A fresh document, since the failed parse may have left part of a tree in the first.
        dom = newDocument();
        XmlParser::parseText(dom, bytesAsReferences);
        return dom;
    }
}

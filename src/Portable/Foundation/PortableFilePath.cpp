/*
 * Turns Windows paths, '/'-separated paths and file URIs into one set of parsed fields, and writes
 * those fields back as POSIX text or a file URI. The text constructor chooses a parser, which
 * settles kind, drive and host and hands the remainder to splitRest. Operations that derive a path
 * copy the fields and edit the copy, so no text is parsed twice. Names are stored as they were
 * read, even with bytes that POSIX forbids; only nativeName and percentEncoded change them, on the
 * way out.
 */
#include "Portable/Foundation/PortableFilePath.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// operator< compares these numbers directly, so their order is the sort order of the two kinds.
constexpr int kAbsolute = 0;
constexpr int kRelative = 1;

const char kLocalHost[] = "localhost";

// Plain range checks do not depend on the locale, and a byte above 0x7F is no letter whether char
// is signed or not.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A POSIX name may hold any byte but NUL and '/'; names parsed from Windows
// texts or decoded from URIs may hold either.
std::string nativeName(const std::string& name)
{
    // One byte replaces one byte, so the length stays the same, but the result cannot be turned
    // back: "a/b" and "a_b" both give "a_b". Compare stored names, not native ones.
    std::string result = name;
    for (char& c : result) {
        if (c == '\0' || c == '/')
            c = '_';
    }
    return result;
}

std::string percentDecoded(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // For "a%4" the '%' is at index 1 with two characters left, so the result is "a". The
        // check also keeps the two reads below inside the text.
        if (text.size() - i < 3)
            break; // a truncated escape ends the component
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // "%41" gives 4 * 16 + 1 = 65, the letter 'A'. An escape with a bad digit, such as "%G1",
        // becomes a single '?' and all three characters are consumed.
        result += (high < 0 || low < 0) ? '?' : static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

std::string percentEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == '!' || c == '\'' || c == '(' || c == ')' ||
            c == '*' || c == '-' || c == '.' || c == '_' || c == '~') {
            result += c;
        } else {
            // Where char is signed, a byte such as 0xC3 is negative and would index before the
            // digits; as unsigned it gives 0x0C and 0x03, hence "%C3".
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

} // namespace

// The fields behind a path, with the parsers that fill them. Each parser expects a newly made
// object: it adds to folders_ and does not reset what is already there.
class PortableFilePathImpl
{
public:
    int kind_ = kAbsolute;
    // One character without its colon, an ASCII letter being stored in upper case, or empty. The
    // parsers set it only when the host is the local one.
    std::string drive_;
    std::string host_;
    // Outermost folder first. Empty names from doubled separators are kept.
    std::vector<std::string> folders_;
    std::string baseName_;
    std::string extension_;

    bool isEmpty() const
    {
        // The kind does not count. The root "/" is not empty, because parsing it sets host_; only
        // a path with no field filled in is.
        return drive_.empty() && host_.empty() && folders_.empty() && baseName_.empty() && extension_.empty();
    }

    // A path built from an empty one by adding names has no host yet.
    bool isLocal() const { return host_.empty() || host_ == kLocalHost; }

    std::string fileName() const
    {
        if (extension_.empty())
            return baseName_;
        return baseName_ + "." + extension_;
    }

    void setFileName(std::string_view name)
    {
        // "a.tar.gz" splits into "a.tar" and "gz", and ".profile" into an empty base name and
        // "profile". A path therefore has a file name when either field is filled, and tests for
        // one must look at both.
        const std::size_t dot = name.rfind('.');
        // A name ending in '.' ("." and ".." included) is kept whole, so that
        // it reads back as the same name.
        if (dot == std::string_view::npos || dot + 1 == name.size()) {
            baseName_ = name;
            extension_.clear();
        } else {
            baseName_ = name.substr(0, dot);
            extension_ = name.substr(dot + 1);
        }
    }

    // Every piece ended by a separator is a folder, empty ones included; the
    // piece after the last separator is the file name.
    void splitRest(std::string_view rest, char separator, bool decode)
    {
        // With '/' as separator, "a//b.c" gives the folders "a" and "" and the file name "b.c".
        std::size_t start = 0;
        for (std::size_t end = rest.find(separator); end != std::string_view::npos;
             end = rest.find(separator, start)) {
            // The text is cut before it is decoded, so an escaped separator ("%2F") stays inside
            // its name instead of starting a new component.
            const std::string_view piece = rest.substr(start, end - start);
            folders_.push_back(decode ? percentDecoded(piece) : std::string(piece));
            start = end + 1;
        }
        // After a trailing separator start equals the length, which substr accepts; the file name
        // is then empty and the path names a folder.
        const std::string_view last = rest.substr(start);
        if (decode)
            setFileName(percentDecoded(last));
        else
            setFileName(last);
    }

    void parseWindowsPath(std::string_view text)
    {
        if (text.empty())
            return;
        host_ = kLocalHost;
        // Single characters are dealt with first because the tests below read text[1].
        if (text.size() == 1) {
            if (text[0] == '.') {
                kind_ = kRelative;
                // Stored as a folder, not as a file name, so that resolvedAgainst skips it.
                folders_.emplace_back(".");
            } else if (text[0] == '\\') {
                kind_ = kAbsolute; // the root, without a drive
            } else {
                kind_ = kRelative;
                baseName_ = text;
            }
            return;
        }
        std::string_view rest;
        if (isAsciiLetter(text[0]) && text[1] == ':') {
            drive_ = std::string(1, asciiUpper(text[0]));
            // A drive alone means its root. Returning here also keeps text[2] from being read past
            // the end.
            if (text.size() == 2) {
                kind_ = kAbsolute;
                return;
            }
            if (text[2] == '\\') {
                kind_ = kAbsolute;
                rest = text.substr(3);
            } else {
                kind_ = kRelative; // relative to the drive's current folder
                // "c:x.txt" gives drive "C", a relative kind and the file name "x.txt".
                rest = text.substr(2);
            }
        } else if (text[0] == '\\' && text[1] == '\\') {
            // "\\srv\share\x.txt" gives host "srv", folder "share" and file name "x.txt"; the
            // share is an ordinary first folder.
            kind_ = kAbsolute;
            const std::string_view afterPrefix = text.substr(2);
            const std::size_t end = afterPrefix.find('\\');
            if (end == std::string_view::npos) {
                host_ = afterPrefix;
            } else {
                host_ = afterPrefix.substr(0, end);
                rest = afterPrefix.substr(end + 1);
            }
            if (host_.empty())
                host_ = kLocalHost;
        } else if (text[0] == '\\') {
            // Rooted without a drive: taken as the root of this system.
            kind_ = kAbsolute;
            rest = text.substr(1);
        } else {
            kind_ = kRelative;
            rest = text;
        }
        splitRest(rest, '\\', false);
    }

    void parseSlashPath(std::string_view text)
    {
        if (text.empty())
            return;
        host_ = kLocalHost;
        if (text[0] == '/') {
            kind_ = kAbsolute;
            // Only one '/' is removed, so "//a" keeps an empty first folder. Backslashes are
            // ordinary name bytes here.
            text.remove_prefix(1);
        } else {
            kind_ = kRelative;
        }
        splitRest(text, '/', false);
    }

    void parseFileUri(std::string_view text)
    {
        constexpr std::string_view scheme = "file://";
        // A text without the scheme leaves the fields untouched, which makes the path empty.
        if (text.substr(0, scheme.size()) != scheme)
            return;
        kind_ = kAbsolute;
        const std::string_view afterScheme = text.substr(scheme.size());
        const std::size_t end = afterScheme.find('/');
        std::string_view rest;
        if (end == std::string_view::npos) {
            host_ = percentDecoded(afterScheme);
        } else {
            host_ = percentDecoded(afterScheme.substr(0, end));
            rest = afterScheme.substr(end + 1);
        }
        if (host_.empty())
            host_ = kLocalHost;
        // The file name is decoded before it is split, so that an escaped '.'
        // separates the extension as the plain character would.
        splitRest(rest, '/', true);
        if (host_ == kLocalHost && !folders_.empty() && folders_.front().size() == 2 &&
            folders_.front()[1] == ':') {
            drive_ = std::string(1, asciiUpper(folders_.front()[0]));
            folders_.erase(folders_.begin());
        }
    }

    // Folders, then the file name, with the separator between components.
    std::string joinedComponents(char separator, std::string (*transform)(const std::string&)) const
    {
        std::string result;
        // A flag is needed because result may still be empty after an empty first folder: "" and
        // "a" must join to "/a", not "a".
        bool first = true;
        auto append = [&](const std::string& component) {
            if (!first)
                result += separator;
            result += transform(component);
            first = false;
        };
        for (const std::string& folder : folders_)
            append(folder);
        // No separator follows the last folder, so a folder "a/b" and a file "a/b" give the same
        // text.
        if (!baseName_.empty() || !extension_.empty())
            append(fileName());
        return result;
    }
};

PortableFilePath::PortableFilePath() : impl_(std::make_unique<PortableFilePathImpl>()) {}

PortableFilePath::PortableFilePath(const char* text, int pathType)
    : PortableFilePath(std::string(text != nullptr ? text : ""), pathType)
{
}

PortableFilePath::PortableFilePath(const std::string& text, int pathType)
    : impl_(std::make_unique<PortableFilePathImpl>())
{
    const int basicPathType = pathType & ~FOLDER;
    VL_ASSERT_MSG(basicPathType != 0, "basicPathType != 0");
    int type = basicPathType;
    // The order of the tests matters: "/a\b" is native because of its leading '/', while "a/b\c"
    // is a Windows path. Empty text ends up as a Windows path, whose parser returns at once.
    if (type == DETECT_PATH) {
        if (text.compare(0, 7, "file://") == 0)
            type = FILE_URI;
        else if (!text.empty() && text[0] == '/')
            type = NATIVE_PATH;
        else if (text.find('\\') != std::string::npos ||
                 (text.size() == 2 && isAsciiLetter(text[0]) && text[1] == ':') ||
                 text.find('/') == std::string::npos)
            type = WINDOWS_PATH;
        else
            type = NATIVE_PATH;
    }
    if (type == WINDOWS_PATH) {
        impl_->parseWindowsPath(text);
    } else if (type == NATIVE_PATH) {
        impl_->parseSlashPath(text);
    } else {
        VL_ASSERT_MSG(type == FILE_URI, "basicPathType == FILE_URI");
        impl_->parseFileUri(text);
    }
    if ((pathType & FOLDER) != 0 && (!impl_->baseName_.empty() || !impl_->extension_.empty())) {
        // "a/b.c" becomes the folders "a" and "b.c". The name has to be put together before its
        // two parts are cleared.
        impl_->folders_.push_back(impl_->fileName());
        impl_->baseName_.clear();
        impl_->extension_.clear();
    }
}

// Declaring the copy operations keeps the compiler from generating moves, so no path is ever left
// with a null impl_ and the methods can use it unchecked.
PortableFilePath::PortableFilePath(const PortableFilePath& other)
    : impl_(std::make_unique<PortableFilePathImpl>(*other.impl_))
{
}

PortableFilePath& PortableFilePath::operator=(const PortableFilePath& other)
{
    if (this != &other)
        *impl_ = *other.impl_;
    return *this;
}

PortableFilePath::~PortableFilePath() = default;

bool PortableFilePath::isAbsolute() const
{
    return impl_->kind_ == kAbsolute;
}

bool PortableFilePath::isRelative() const
{
    return impl_->kind_ == kRelative;
}

bool PortableFilePath::isEmpty() const
{
    return impl_->isEmpty();
}

bool PortableFilePath::operator==(const PortableFilePath& other) const
{
    const PortableFilePathImpl& a = *impl_;
    const PortableFilePathImpl& b = *other.impl_;
    return a.kind_ == b.kind_ && a.host_ == b.host_ && a.drive_ == b.drive_ && a.folders_ == b.folders_ &&
           a.baseName_ == b.baseName_ && a.extension_ == b.extension_;
}

bool PortableFilePath::operator<(const PortableFilePath& other) const
{
    // Looks at the same fields as operator==, so two paths of which neither is less are equal, as
    // ordered containers require.
    const PortableFilePathImpl& a = *impl_;
    const PortableFilePathImpl& b = *other.impl_;
    // std::string orders by unsigned bytes, as the comparisons require.
    if (a.kind_ != b.kind_)
        return a.kind_ < b.kind_;
    if (a.host_ != b.host_)
        return a.host_ < b.host_;
    if (a.drive_ != b.drive_)
        return a.drive_ < b.drive_;
    if (a.folders_ != b.folders_)
        return a.folders_ < b.folders_;
    if (a.baseName_ != b.baseName_)
        return a.baseName_ < b.baseName_;
    return a.extension_ < b.extension_;
}

std::string PortableFilePath::toNativePath() const
{
    // "//host/..." would name the local "/host/...": a file on another
    // machine must never open a local one of the same name. With no mapping
    // of network shares to mounted folders, it has no native text at all,
    // and every system call answers the empty text with ENOENT.
    if (!impl_->isLocal())
        return std::string();
    return nativeRootPrefix() + impl_->joinedComponents('/', &nativeName);
}

std::string PortableFilePath::toFileUri() const
{
    if (isEmpty())
        return std::string();
    std::string result = "file://";
    if (!impl_->isLocal())
        result += percentEncoded(impl_->host_);
    result += '/';
    if (!impl_->drive_.empty())
        result += percentEncoded(impl_->drive_) + ":/";
    result += impl_->joinedComponents('/', &percentEncoded);
    return result;
}

PortableFilePath PortableFilePath::parent() const
{
    PortableFilePath result(*this);
    PortableFilePathImpl& p = *result.impl_;
    // Each call removes one level, the file name first: "/a/b.c", "/a", "/", then the empty path.
    if (!p.baseName_.empty() || !p.extension_.empty()) {
        p.baseName_.clear();
        p.extension_.clear();
    } else if (!p.folders_.empty()) {
        p.folders_.pop_back();
    } else {
        return PortableFilePath();
    }
    return result;
}

PortableFilePath PortableFilePath::relativeTo(const PortableFilePath& absolutePath) const
{
    if (isEmpty() || absolutePath.isEmpty())
        return PortableFilePath();
    VL_ASSERT_MSG(isAbsolute(), "isAbsolute()");
    VL_ASSERT_MSG(absolutePath.isAbsolute(), "absolutePath.isAbsolute()");
    const PortableFilePathImpl& self = *impl_;
    const PortableFilePathImpl& base = *absolutePath.impl_;
    if (self.host_ != base.host_ || self.drive_ != base.drive_)
        return PortableFilePath();

    // For "/a/b/x.t" against the folder "/a/c/d" one folder is shared, so two ".." and then "b"
    // lead to "../../b/x.t". Only the base's folders count; a file name in it is ignored, so it
    // should be parsed as a folder.
    std::size_t shared = 0;
    while (shared < self.folders_.size() && shared < base.folders_.size() &&
           self.folders_[shared] == base.folders_[shared])
        ++shared;

    PortableFilePath result;
    PortableFilePathImpl& r = *result.impl_;
    r.kind_ = kRelative;
    // With the host set, the result for the folder itself is "./" and not an empty path, which
    // would mean failure.
    r.host_ = kLocalHost;
    r.folders_.assign(base.folders_.size() - shared, "..");
    r.folders_.insert(r.folders_.end(), self.folders_.begin() + static_cast<std::ptrdiff_t>(shared),
                      self.folders_.end());
    r.baseName_ = self.baseName_;
    r.extension_ = self.extension_;
    return result;
}

PortableFilePath PortableFilePath::resolvedAgainst(const PortableFilePath& directory) const
{
    if (isEmpty() || directory.isEmpty())
        return PortableFilePath();
    VL_ASSERT_MSG(isRelative(), "isRelative()");
    VL_ASSERT_MSG(directory.isAbsolute(), "directory.isAbsolute()");
    // The copy supplies kind, host and drive. "../c/x.t" against the folder "/a/b" drops "b" and
    // appends "c", giving "/a/c/x.t".
    PortableFilePath result(directory);
    PortableFilePathImpl& r = *result.impl_;
    for (const std::string& folder : impl_->folders_) {
        // "." and an empty name (a doubled separator) name the folder itself;
        // appending them would let a following ".." climb the wrong level.
        if (folder == "." || folder.empty())
            continue;
        if (folder == "..") {
            if (r.folders_.empty())
                return PortableFilePath();
            r.folders_.pop_back();
        } else {
            r.folders_.push_back(folder);
        }
    }
    // Replaces any file name the directory had, so a directory parsed without FOLDER or a trailing
    // separator loses its last name.
    r.baseName_ = impl_->baseName_;
    r.extension_ = impl_->extension_;
    return result;
}

std::string PortableFilePath::nativeRootPrefix() const
{
    if (isEmpty())
        return std::string();
    // Tested before the drive, so a drive-relative path such as "c:x.txt" also starts with "./".
    if (isRelative())
        return "./";
    // No drives here: a drive letter from an older document stays a distinct
    // absolute place, which re-basing can map onto a real folder.
    if (!impl_->drive_.empty())
        return "/" + nativeName(impl_->drive_) + ":/";
    if (!impl_->isLocal())
        return "//" + nativeName(impl_->host_) + "/";
    return "/";
}

std::string PortableFilePath::nativeSeparator()
{
    return "/";
}

std::string PortableFilePath::fileName() const
{
    return impl_->fileName();
}

void PortableFilePath::setFileName(const std::string& fileName)
{
    // An empty name clears both parts, after which the path names a folder.
    impl_->setFileName(fileName);
}

std::string PortableFilePath::baseName() const
{
    return impl_->baseName_;
}

std::string PortableFilePath::nativeFileName() const
{
    return nativeName(impl_->fileName());
}

std::string PortableFilePath::nativeBaseName() const
{
    return nativeName(impl_->baseName_);
}

std::string PortableFilePath::nativeExtension() const
{
    return nativeName(impl_->extension_);
}

std::size_t PortableFilePath::folderCount() const
{
    return impl_->folders_.size();
}

std::string PortableFilePath::nativeFolderNameFromEnd(std::size_t index) const
{
    VL_ASSERT(index < impl_->folders_.size());
    // With three folders, index 0 reads element 3 - 1 - 0 = 2, the last. An index equal to the
    // count or above would wrap round, as the type is unsigned.
    return nativeName(impl_->folders_[impl_->folders_.size() - 1 - index]);
}

void PortableFilePath::appendFolder(const std::string& name)
{
    // The name is stored as one component and is not split: "a/b" appears in native text as "a_b".
    impl_->folders_.push_back(name);
}

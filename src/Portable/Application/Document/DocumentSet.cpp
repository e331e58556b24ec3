/*
 * Keeps a fixed table of document paths in memory and moves it to and from an XML file. An entry
 * changes through setDocumentFilePath or clearDocumentFilePath, which store first, mark the set
 * modified and then notify; load and clear go the same way, so listeners hear of each entry that
 * changes. save hands the work to writeTo, which fills a temporary file and commits it once it is
 * complete. load checks the file before it empties the table, then passes each path through
 * rebased, using the folders that writeTo recorded.
 */
#include "Portable/Application/Document/DocumentSet.h"

#include "Portable/Application/Document/DocumentText.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/SafeSave.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlReading.h"
#include "Win32/Win32FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char kDocumentTag[] = "document";

// The written path found again after a move: relative to the folder the
// file recorded, resolved against where that folder is now, when a file is
// there.
bool rebased(const PortableFilePath& written, const PortableFilePath& recordedFolder,
             const PortableFilePath& currentFolder, PortableFilePath& result)
{
    // A hand-edited or damaged set may hold a path that is not absolute:
    // such an entry cannot be re-based and is kept as written.
    if (recordedFolder.isEmpty() || recordedFolder == currentFolder || !written.isAbsolute() ||
        !recordedFolder.isAbsolute())
        return false;
    // With /old/sets recorded, /new/sets current and /old/sets/a/one written, the relative part is
    // a/one and the candidate is /new/sets/a/one.
    const PortableFilePath relative = written.relativeTo(recordedFolder);
    if (relative.isEmpty())
        return false;
    const PortableFilePath candidate = relative.resolvedAgainst(currentFolder);
    if (candidate.isEmpty() || !fileExists(candidate))
        return false;
    // Set on success only, so that load can try a second pair of folders with the written path
    // still in place.
    result = candidate;
    return true;
}

} // namespace

DocumentSet::DocumentSet() = default;

DocumentSet::~DocumentSet() = default;

void DocumentSet::checkIndex(int32_t index)
{
    VL_ASSERT_MSG(index >= 0 && index < kEntryCount, "index >= 0 && index < 128");
}

void DocumentSet::setFilePath(const PortableFilePath& path)
{
    // Stored before the notification, so that a listener asking for filePath gets the new one.
    Document::setFilePath(path);
    fileNameChangedNotifier_.notify(Notification<DocumentSet>(this));
}

bool DocumentSet::isModified() const
{
    return modified_;
}

void DocumentSet::clearModified()
{
    modified_ = false;
}

void DocumentSet::setModified()
{
    modified_ = true;
}

void DocumentSet::clear()
{
    // Emptying a filled entry sets the modified flag, so the flag can only be reset after the
    // loop.
    for (int32_t index = 0; index < kEntryCount; ++index)
        clearDocumentFilePath(index);
    modified_ = false;
}

void DocumentSet::contentsReplaced() {}

PortableFilePath DocumentSet::documentFilePath(int32_t index) const
{
    checkIndex(index);
    return entries_[static_cast<std::size_t>(index)];
}

void DocumentSet::setDocumentFilePath(int32_t index, const PortableFilePath& path)
{
    checkIndex(index);
    PortableFilePath& entry = entries_[static_cast<std::size_t>(index)];
    if (path == entry)
        return;
    entry = path;
    modified_ = true;
    // Comes last, so that a listener can read the new path through documentFilePath.
    entryNotifier_.notify(DocumentFileNameChangeNotification(this, index));
}

void DocumentSet::clearDocumentFilePath(int32_t index)
{
    checkIndex(index);
    PortableFilePath& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.isEmpty())
        return;
    entry = PortableFilePath();
    modified_ = true;
    entryNotifier_.notify(DocumentFileNameChangeNotification(this, index));
}

// A set without a path returns false and notifies nobody; only a failed write sends the
// notification. The error text is filled before the listeners run, so they can read it.
bool DocumentSet::save()
{
    saveErrorText_.clear();
    const PortableFilePath target = filePath();
    if (target.isEmpty())
        return false;
    if (writeTo(target, saveErrorText_))
        return true;
    saveFailedNotifier_.notify(Notification<DocumentSet>(this));
    return false;
}

// The target is not opened here: the text goes to the temporary file, and only commit brings it to
// the target. Each return of false sets errorText first.
bool DocumentSet::writeTo(const PortableFilePath& target, std::string& errorText) const
{
    SafeSave safeSave;
    const PortableFilePath temporary = safeSave.begin(target);
    if (temporary.isEmpty()) {
        errorText = safeSave.errorText();
        return false;
    }
    // Binary: lines end in LF whatever the platform.
    std::ofstream stream(temporary.toNativePath(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream) {
        errorText = systemErrorText(errno);
        return false;
    }
    {
        // In a block of its own, so that the writer is gone before the stream it writes to is
        // flushed and closed.
        OStreamXmlWriter writer(stream, true);
        writer.beginElement(tagName());
        writer.doubleAttribute("version", kVersion);
        writer.stringAttribute("application-path", executableFolder().toFileUri());
        // Taken from the target, so that load can compare it with the folder in which it finds the
        // file.
        writer.stringAttribute("document-path", target.parent().toFileUri());
        for (int32_t index = 0; index < kEntryCount; ++index) {
            const PortableFilePath& entry = entries_[static_cast<std::size_t>(index)];
            if (entry.isEmpty())
                continue;
            writer.beginElement(kDocumentTag);
            // The index keeps the numbering although empty entries are left out: with entries 0
            // and 5 filled, two elements are written, numbered 0 and 5.
            writer.longAttribute("index", index);
            writer.textContent(entry.toFileUri());
            writer.endElement();
        }
        writer.endElement();
    }
    // Closed before the commit, so that buffered bytes have reached the file. One check is enough,
    // because a stream stays failed after an earlier write error.
    stream.flush();
    stream.close();
    if (stream.fail()) {
        // The stream keeps no error of its own; the failed write left it in
        // errno.
        errorText = systemErrorText(errno);
        return false;
    }
    if (!safeSave.commit()) {
        errorText = safeSave.errorText();
        return false;
    }
    return true;
}

bool DocumentSet::load(const PortableFilePath& path, bool& discarded)
{
    discarded = false;
    loadFailure_ = LoadFailure::none;
    if (path.isEmpty())
        return false;
    const auto fail = [this](LoadFailure failure) {
        // Stored before the notification, so that a listener can read the reason from loadFailure.
        loadFailure_ = failure;
        loadFailedNotifier_.notify(Notification<DocumentSet>(this));
        return false;
    };
    std::string text;
    if (!readDocumentText(path, text))
        return fail(LoadFailure::unreadable);
    InstancePtr<DOM::Document> dom;
    try {
        dom = parseDocumentText(text);
    } catch (const std::exception&) {
        return fail(LoadFailure::notASet);
    }
    const InstancePtr<DOM::Element> root = dom->getDocumentElement();
    // Checked before anything is cleared: a file this program cannot read
    // leaves the set as it was.
    if (!root || root->getNodeName() != tagName())
        return fail(LoadFailure::notASet);
    // A missing version counts as 1.0 and passes; 1.5 is refused.
    if (documentVersion(root) > kVersion)
        return fail(LoadFailure::newerVersion);

    for (int32_t index = 0; index < kEntryCount; ++index)
        clearDocumentFilePath(index);
    modified_ = false;
    // Tells the caller that the old entries are gone. It is still false on each earlier return.
    discarded = true;

    const int folder = PortableFilePath::DETECT_PATH | PortableFilePath::FOLDER;
    const PortableFilePath recordedApplicationFolder(attributeAsString(root, "application-path"), folder);
    const PortableFilePath recordedSetFolder(attributeAsString(root, "document-path"), folder);
    const PortableFilePath currentApplicationFolder = executableFolder();
    const PortableFilePath currentSetFolder = path.parent();

    // If two elements carry the same index, the later one wins.
    for (ChildElementIterator child(root, kDocumentTag); child.current(); child.next()) {
        // A missing index becomes -1, which the range check then skips; 128 is skipped there too.
        const int32_t index = attributeAsLong(child.current(), "index", -1);
        if (index < 0 || index >= kEntryCount)
            continue;
        const PortableFilePath written(std::string(trimWhitespace(elementText(child.current()))),
                                       PortableFilePath::DETECT_PATH);
        // Kept as written if neither folder leads to a file. The set's own folder is tried first,
        // so a document that moved along with the set wins over a match under the program's
        // folder.
        PortableFilePath found = written;
        if (!rebased(written, recordedSetFolder, currentSetFolder, found))
            rebased(written, recordedApplicationFolder, currentApplicationFolder, found);
        setDocumentFilePath(index, found);
    }
    return true;
}

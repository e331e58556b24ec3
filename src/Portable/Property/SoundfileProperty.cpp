/*
 * Turns sound files into soundfile elements and back, and finds stored paths again after a
 * document or the application has moved. Four process-wide folders steer the search:
 * resolveSoundfilePath reads them through bases(), and the setters replace them. Reading goes from
 * element text to path, to the resolved path, to the pool; writing emits the file's URI. The
 * recorded folders have to be in place before readSoundfileValueXml runs, as a later change does
 * not touch files already resolved.
 */
#include "Portable/Property/SoundfileProperty.h"

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "Win32/Win32FileSystem.h"

#include <string>

namespace {

struct PathBases
{
    PortableFilePath currentDocument;
    PortableFilePath application;
    PortableFilePath recordedDocument;
    PortableFilePath recordedApplication;
};

PathBases& bases()
{
    // Built on first use with all four folders empty, which the searches treat as not set.
    static PathBases instance;
    return instance;
}

// The relative path resolved against folder, when that names a file.
bool existsAgainst(const PortableFilePath& relative, const PortableFilePath& folder, PortableFilePath& found)
{
    if (folder.isEmpty())
        return false;
    PortableFilePath candidate = relative.resolvedAgainst(folder);
    if (!fileExists(candidate))
        return false;
    // Written on success alone, so callers can chain attempts with || and share one found.
    found = candidate;
    return true;
}

// The absolute path moved from the recorded folder to the current one, when
// the recorded folder is set and differs, and the moved path names a file.
bool existsRebased(const PortableFilePath& absolute, const PortableFilePath& recorded,
                   const PortableFilePath& current, PortableFilePath& found)
{
    if (recorded.isEmpty() || recorded == current || current.isEmpty())
        return false;
    // With recorded /old/song and current /new/song, /old/song/kick.wav becomes kick.wav and is
    // then tried as /new/song/kick.wav.
    const PortableFilePath relative = absolute.relativeTo(recorded);
    if (relative.isEmpty())
        return false;
    return existsAgainst(relative, current, found);
}

bool isBlank(const std::string& text)
{
    // An empty text has no such character either, so it counts as blank.
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

void setCurrentDocumentFolder(const PortableFilePath& folder)
{
    bases().currentDocument = folder;
}

void setApplicationFolder(const PortableFilePath& folder)
{
    bases().application = folder;
}

void setRecordedDocumentFolder(const PortableFilePath& folder)
{
    bases().recordedDocument = folder;
}

void setRecordedApplicationFolder(const PortableFilePath& folder)
{
    bases().recordedApplication = folder;
}

const PortableFilePath& currentDocumentFolder()
{
    return bases().currentDocument;
}

const PortableFilePath& applicationFolder()
{
    return bases().application;
}

const PortableFilePath& recordedDocumentFolder()
{
    return bases().recordedDocument;
}

const PortableFilePath& recordedApplicationFolder()
{
    return bases().recordedApplication;
}

void resetSoundfilePathBases()
{
    bases().recordedDocument = PortableFilePath();
    bases().recordedApplication = PortableFilePath();
}

PortableFilePath resolveSoundfilePath(const PortableFilePath& path)
{
    const PathBases& b = bases();
    PortableFilePath found;
    if (path.isEmpty())
        return path;
    if (path.isRelative()) {
        if (existsAgainst(path, b.currentDocument, found) || existsAgainst(path, b.application, found))
            return found;
        // When both document folders are equal the first attempt has already tested this
        // candidate, so a second file check is skipped.
        if (!(b.recordedDocument == b.currentDocument) && existsAgainst(path, b.recordedDocument, found))
            return found;
        if (!(b.recordedApplication == b.application) && existsAgainst(path, b.recordedApplication, found))
            return found;
        return path;
    }
    if (existsRebased(path, b.recordedDocument, b.currentDocument, found) ||
        existsRebased(path, b.recordedApplication, b.application, found))
        return found;
    // No existence check here: a missing absolute path goes back to the caller as it was read.
    return path;
}

void writeSoundfileValueXml(const Soundfile& soundfile, XmlWriter& writer)
{
    // The element is written for a null file too: on reading, an empty element clears the file,
    // whereas a missing one would leave the old value in place.
    writer.beginElement("soundfile");
    if (!soundfile.isNull())
        writer.textContent(soundfile.path().toFileUri());
    writer.endElement();
}

bool readSoundfileValueXml(const InstancePtr<DOM::Element>& element, Soundfile& soundfile)
{
    const InstancePtr<DOM::Element> found = findDescendantElement(element, "soundfile");
    if (!found)
        return false;
    // An empty element is a value stored without a file: it clears the file.
    const std::string text = found->hasChildNodes() ? elementText(found) : std::string();
    if (isBlank(text)) {
        soundfile = Soundfile::null();
        return true;
    }
    const PortableFilePath path = resolveSoundfilePath(PortableFilePath(text, PortableFilePath::DETECT_PATH));
    soundfile = SoundfileEngine::soundfilePool().soundfile(path);
    return true;
}

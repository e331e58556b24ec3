/*
 * Saves a DOM document to a place the user picks and, on request, gathers the sound files it names
 * into a folder beside it. saveDocumentCopy drives the work: it totals the sound file sizes,
 * repeats the dialogs until a target is settled, and maps each source file to its copy. It then
 * points the elements at the copies, writes the document and copies the files last. The elements
 * are rewritten in the caller's document itself, not in a clone.
 */
#include "Portable/Application/Document/SaveDocumentCopy.h"

#include "Portable/Foundation/SafeSave.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlReading.h"
#include "Win32/Win32FileSystem.h"

#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace {

const char kSoundfileTag[] = "soundfile";

// Pairs beginBusy with endBusy on every way out.
class Busy
{
public:
    explicit Busy(SaveDocumentCopyWithSoundfileDialogs& dialogs) : dialogs_(dialogs) { dialogs_.beginBusy(); }
    ~Busy() { dialogs_.endBusy(); }
    // A copy would call endBusy a second time for a single beginBusy.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    SaveDocumentCopyWithSoundfileDialogs& dialogs_;
};

std::vector<InstancePtr<DOM::Element>> soundfileElements(const InstancePtr<DOM::Document>& document)
{
    std::vector<InstancePtr<DOM::Element>> elements;
    const InstancePtr<DOM::Element> root =
        document ? document->getDocumentElement() : InstancePtr<DOM::Element>();
    if (!root)
        return elements;
    // getElementsByTagName finds descendants only, so the root needs its own test.
    if (root->getNodeName() == kSoundfileTag)
        elements.push_back(root);
    const InstancePtr<DOM::NodeList> list = root->getElementsByTagName(kSoundfileTag);
    for (int32_t i = 0; i < list->getLength(); ++i)
        if (InstancePtr<DOM::Element> element = list->item(i).castToElement())
            elements.push_back(std::move(element));
    return elements;
}

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Text that is all blanks must stop here, since substr throws when it starts at npos.
    if (first == std::string::npos)
        return std::string();
    // For two spaces, "a.wav" and a newline, first is 2 and the last non-blank is 6, so 6 - 2 + 1
    // = 5 characters are kept.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The file an element names, or an empty path when it names none that
// exists.
PortableFilePath existingFileOf(const InstancePtr<DOM::Element>& element)
{
    const std::string text = trimmed(elementText(element));
    if (text.empty())
        return PortableFilePath();
    PortableFilePath path(text, PortableFilePath::DETECT_PATH);
    return fileExists(path) ? path : PortableFilePath();
}

void setElementText(const InstancePtr<DOM::Element>& element, const std::string& text)
{
    const InstancePtr<DOM::Node> first = element->getFirstChild();
    // An existing leading text node is reused. An element without children gets a new node, made
    // by its own document because DOM nodes belong to the document that creates them.
    if (first && first->getNodeType() == DOM::Node::TEXT_NODE)
        first->setNodeValue(text);
    else
        element->appendChild(element->getOwnerDocument()->createTextNode(text));
}

// "name (n).ext" for the first n from 1 whose name is free; the name itself
// when it is.
std::string freeFileName(const PortableFilePath& source, const std::set<std::string>& taken)
{
    const std::string name = source.fileName();
    if (taken.count(name) == 0)
        return name;
    const std::string base = source.baseName();
    // The extension keeps its dot, so "kick.wav" splits into "kick" and ".wav" and the first
    // candidate is "kick (1).wav". A name without an extension leaves this empty.
    const std::string extension = name.size() > base.size() ? name.substr(base.size()) : std::string();
    for (int32_t n = 1;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")" + extension;
        if (taken.count(candidate) == 0)
            return candidate;
    }
}

PortableFilePath inFolder(const PortableFilePath& folder, const std::string& fileName)
{
    PortableFilePath path = folder;
    path.setFileName(fileName);
    return path;
}

bool writeDocument(const InstancePtr<DOM::Document>& document, const PortableFilePath& target)
{
    SafeSave safeSave;
    const PortableFilePath temporary = safeSave.begin(target);
    if (temporary.isEmpty())
        return false;
    std::ofstream stream(temporary.toNativePath(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream)
        return false;
    serializeDomDocument(document, stream);
    stream << '\n';
    stream.flush();
    stream.close();
    // close() comes before this test because its final flush can fail too; commit is reached only
    // when every write succeeded.
    return !stream.fail() && safeSave.commit();
}

} // namespace

// A target named "song.xml" gets the sibling folder "song_files".
PortableFilePath soundfilesFolderFor(const PortableFilePath& target)
{
    PortableFilePath folder = target.parent();
    folder.appendFolder(target.baseName() + "_files");
    return folder;
}

double totalSoundfileSize(const InstancePtr<DOM::Document>& document)
{
    std::set<PortableFilePath> counted;
    double total = 0.0;
    for (const InstancePtr<DOM::Element>& element : soundfileElements(document)) {
        const PortableFilePath path = existingFileOf(element);
        // A file named by several elements counts once, as it is copied once.
        if (path.isEmpty() || !counted.insert(path).second)
            continue;
        const double size = compressedFileSize(path);
        if (size > 0.0)
            total += size;
    }
    return total;
}

// Answers false both when the user cancels and when a step fails; only a failure shows an error.
bool saveDocumentCopy(const InstancePtr<DOM::Document>& document,
                      SaveDocumentCopyWithSoundfileDialogs& dialogs)
{
    using Dialogs = SaveDocumentCopyWithSoundfileDialogs;
    double total = 0.0;
    {
        // The inner scope ends the busy state before the first dialog opens.
        const Busy busy(dialogs);
        total = totalSoundfileSize(document);
    }

    PortableFilePath target;
    PortableFilePath folder;
    bool withSoundfiles = false;
    for (;;) {
        // Reset on each round, so that a choice made for a rejected target does not carry over.
        withSoundfiles = false;
        target = dialogs.chooseTarget(withSoundfiles);
        if (target.isEmpty())
            return false;
        if (!withSoundfiles)
            break;
        // Free space equal to the total also asks. Any answer but the two tested below goes on
        // with this target.
        if (!(diskFreeSpace(target) > total)) {
            const int answer = dialogs.askLowDiskSpace();
            if (answer == Dialogs::cancel)
                return false;
            if (answer == Dialogs::chooseAnotherPlace)
                continue;
        }
        folder = soundfilesFolderFor(target);
        if (isDirectory(folder)) {
            const int answer = dialogs.askFolderExists(folder.toNativePath());
            if (answer == Dialogs::cancel)
                return false;
            if (answer == Dialogs::chooseAnotherPlace)
                continue;
        }
        break;
    }

    const Busy busy(dialogs);
    // Each source and the file it is copied to, in the order of the sources.
    std::map<PortableFilePath, PortableFilePath> copies;
    if (withSoundfiles) {
        const std::vector<InstancePtr<DOM::Element>> elements = soundfileElements(document);
        std::set<std::string> takenNames;
        // Files already in the folder keep their names, so that no copy
        // lands on a file that is still to be copied.
        for (const InstancePtr<DOM::Element>& element : elements) {
            const PortableFilePath source = existingFileOf(element);
            // Mapping a source to itself marks it as needing no copy; emplace refuses repeats.
            if (!source.isEmpty() && source.parent() == folder && copies.emplace(source, source).second)
                takenNames.insert(source.fileName());
        }
        for (const InstancePtr<DOM::Element>& element : elements) {
            const PortableFilePath source = existingFileOf(element);
            if (source.isEmpty())
                continue;
            // With a/kick.wav and b/kick.wav, the first becomes "kick.wav" and the second "kick
            // (1).wav"; another element naming a/kick.wav finds the first entry again.
            auto found = copies.find(source);
            if (found == copies.end()) {
                const std::string name = freeFileName(source, takenNames);
                takenNames.insert(name);
                found = copies.emplace(source, inFolder(folder, name)).first;
            }
            // Only now may the text change: the new URI can name a file that does not exist until
            // the copying below, and existingFileOf would answer empty for it.
            setElementText(element, found->second.toFileUri());
        }
    }
    if (const InstancePtr<DOM::Element> root = document->getDocumentElement())
        root->setAttribute("document-path", target.parent().toFileUri());

    // The document goes first, so a false result from the later steps still leaves it written at
    // the target.
    if (!writeDocument(document, target)) {
        dialogs.showError(Dialogs::documentNotSaved);
        return false;
    }
    // Parallel lists: each source and its destination share an index.
    std::vector<PortableFilePath> sources;
    std::vector<PortableFilePath> destinations;
    for (const auto& [source, copy] : copies) {
        if (source == copy)
            continue;
        sources.push_back(source);
        destinations.push_back(copy);
    }
    // When no element names an existing file, no folder is created.
    if (!withSoundfiles || copies.empty())
        return true;
    if (!isDirectory(folder) && !createDirectory(folder)) {
        dialogs.showError(Dialogs::folderNotCreated);
        return false;
    }
    // The list is empty when every sound file was already in the folder.
    if (!sources.empty() && !copyFiles(sources, destinations)) {
        dialogs.showError(Dialogs::soundfilesNotCopied);
        return false;
    }
    return true;
}

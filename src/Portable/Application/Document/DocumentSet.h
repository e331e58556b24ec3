#pragma once

#include "Portable/Foundation/Document.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <array>
#include <cstdint>
#include <string>

// A numbered list of up to 128 document files that a performer switches
// between; the document switcher shows and fills it. Saved as a ".vls" file:
// the root "velmora-document-set" with "version", "application-path" and
// "document-path", and one "document" element (its "index", its path as a
// file URI) per filled entry in index order. A set moved together with its
// documents, or with the program, finds them in their new place.
//
// Thread: the GUI thread.
class DocumentSet : public Document
{
public:
    // An entry changed; carries its index.
    class DocumentFileNameChangeNotification : public Notification<DocumentSet>
    {
    public:
        DocumentFileNameChangeNotification(DocumentSet* set, int32_t index)
            : Notification<DocumentSet>(set), index_(index)
        {
        }
        int32_t index() const { return index_; }

    private:
        int32_t index_;
    };

    // Why the last load failed.
    enum class LoadFailure
    {
        none,
        unreadable,   // missing, a folder, not a regular file, or unreadable
        notASet,      // not well formed, or the root is not a set's
        newerVersion, // written by a newer version of the program
    };

    static constexpr int32_t kEntryCount = 128;
    static const char* tagName() { return "velmora-document-set"; }
    static constexpr double kVersion = 1.0;

    // Every entry empty, unmodified, untitled.
    DocumentSet();
    ~DocumentSet() override;

    // ---- Document

    // Stores the path and notifies fileNameChangedNotifier_.
    void setFilePath(const PortableFilePath& path) override;
    bool isModified() const override;
    void clearModified() override;
    void setModified() override;
    // Empties every entry (each filled one notifies), then clears the
    // modified flag.
    void clear() override;
    // Reads a set file. A file that does not parse, whose root is not a set's
    // or whose version is above 1.0 fails: the entries stay as they were and
    // discarded stays false. Otherwise every entry is emptied and refilled
    // from the file (indexes outside 0 to 127, or missing, are skipped),
    // each path found again where the set or the program has moved; true.
    // No message is shown here: a failure sends loadFailedNotifier_, and
    // loadFailure then tells what was wrong with the file.
    bool load(const PortableFilePath& path, bool& discarded) override;
    // Writes the set to its path through a safe save; false, with nothing
    // changed on disk, when it could not be written. No message is shown
    // here: a failure to write sends saveFailedNotifier_, and saveErrorText
    // then tells the system's reason, for whoever reports it to the user.
    bool save() override;
    // Nothing.
    void contentsReplaced() override;

    // index in [0, kEntryCount) (assertion "index >= 0 && index < 128").
    PortableFilePath documentFilePath(int32_t index) const;
    // Stores a path that differs from the entry, sets the modified flag and
    // notifies the index.
    void setDocumentFilePath(int32_t index, const PortableFilePath& path);
    // Empties a filled entry, sets the modified flag and notifies the index.
    void clearDocumentFilePath(int32_t index);

    // For observers of the whole set; the set itself does not send it.
    NonChainingNotifier<Notification<DocumentSet>> contentsNotifier_;
    NonChainingNotifier<DocumentFileNameChangeNotification> entryNotifier_;
    NonChainingNotifier<Notification<DocumentSet>> fileNameChangedNotifier_;
    // A save that could not write the file.
    NonChainingNotifier<Notification<DocumentSet>> saveFailedNotifier_;
    // A load that found no set it could read.
    NonChainingNotifier<Notification<DocumentSet>> loadFailedNotifier_;

    // none after a load that succeeded.
    LoadFailure loadFailure() const { return loadFailure_; }

    // The system's text for the last failed save; empty after one that
    // succeeded.
    const std::string& saveErrorText() const { return saveErrorText_; }

private:
    static void checkIndex(int32_t index);

    bool writeTo(const PortableFilePath& target, std::string& errorText) const;

    bool modified_ = false;
    std::array<PortableFilePath, kEntryCount> entries_;
    std::string saveErrorText_;
    LoadFailure loadFailure_ = LoadFailure::none;
};

#pragma once

class Document;
class DocumentFileDialogs;
class PortableFilePath;

// True when the document's path is not empty.
bool documentHasFilePath(const Document& document);

// The New, Open, Save, Save As and Revert commands for one document. Each
// answers true when the document was replaced or written, false when the user
// cancelled or the operation failed (the document then keeps its path and
// modified state, unless a failed load had already discarded the content).
//
// Thread: GUI thread only. Neither the document nor the dialogs are owned;
// both must outlive this object.
class DocumentFileOperations
{
public:
    DocumentFileOperations(Document& document, DocumentFileDialogs& dialogs);

    // True at once for an unmodified document; otherwise asks, and saves
    // when told to. False when cancelled or when the save failed.
    bool maybeSaveChanges();
    // Loads the path, setting it as the document's path when setPath is set.
    bool loadFromPath(bool setPath, const PortableFilePath& path);
    bool newDocument();
    bool openDocument();
    bool openDocumentFile(const PortableFilePath& path);
    bool save();
    bool saveAs();
    bool revert();

private:
    // Loads the chosen file as the document, under the busy cursor.
    bool openPath(const PortableFilePath& path);

    Document& document_;
    DocumentFileDialogs& dialogs_;
};

#pragma once

#include "Portable/Foundation/PortableFilePath.h"

// The abstract base of the two kinds of document (the patch document and the
// document set): the file path, the modified state and the content
// operations that DocumentFileOperations drives.
//
// Thread: GUI thread only.
class Document
{
public:
    Document() = default;
    virtual ~Document();

    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A copy of the path; empty for an untitled document.
    virtual PortableFilePath filePath() const;
    virtual void setFilePath(const PortableFilePath& path);

    virtual bool isModified() const = 0;
    // Marks the document as not modified, notifying when the state changes.
    virtual void clearModified() = 0;
    virtual void setModified() = 0;
    // Replaces the content with an empty document.
    virtual void clear() = 0;
    // Loads the content from the path; returns success. On failure, sets
    // discarded when the old content had already been thrown away.
    virtual bool load(const PortableFilePath& path, bool& discarded) = 0;
    // Writes the content to the current path through SafeSave; returns
    // success only once the file is in place.
    virtual bool save() = 0;
    // Called after New, Open and Revert replaced the content.
    virtual void contentsReplaced() = 0;

private:
    PortableFilePath filePath_;
};

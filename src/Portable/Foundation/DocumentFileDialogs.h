#pragma once

#include "Portable/Foundation/PortableFilePath.h"

// How DocumentFileOperations talks to the user; the GUI implements it once
// for documents and once for document sets.
//
// Thread: GUI thread only.
class DocumentFileDialogs
{
public:
    virtual ~DocumentFileDialogs() = default;

    // Show and remove the busy cursor around a load or save.
    virtual void beginBusy() = 0;
    virtual void endBusy() = 0;
    // Whether to save the modified document first: true to save; false with
    // cancelled cleared to go on without saving; false with cancelled set to
    // abandon the command.
    virtual bool askSaveChanges(bool& cancelled) = 0;
    // True to discard the changes since the last save.
    virtual bool confirmRevert() = 0;
    // The chosen file is read-only: true to choose another place.
    virtual bool askSaveElsewhere() = 0;
    // The chosen file; empty when cancelled.
    virtual PortableFilePath askOpenFileName() = 0;
    virtual PortableFilePath askSaveFileName(bool hasFilePath, const PortableFilePath& currentPath) = 0;
    // The document that New loads; empty for none.
    virtual PortableFilePath defaultDocumentPath() = 0;
    // Bracket the loading of the default document.
    virtual void beginLoadingDefault() = 0;
    virtual void endLoadingDefault() = 0;
};

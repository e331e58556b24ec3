#pragma once

#include "Portable/Application/VLParseMessage.h"

#include <string>

// How the document speaks to the user while it loads and saves; the main
// window installs its implementation into the document, and tests install
// one that records what it was told. Every text comes from the document.
//
// Thread: the GUI thread.
class VLDocumentDialogs
{
public:
    virtual ~VLDocumentDialogs();

    // The document was written by an older version and has been upgraded.
    virtual void warnOldFileFormat() = 0;
    // The document uses a spatialiser whose behaviour changed.
    virtual void warnSSpatChanged() = 0;
    virtual void showLoadError(const std::string& text) = 0;
    virtual void showSaveError(const std::string& text) = 0;
    // The problems met while a document was read; shown once, after the
    // read. The list belongs to the document.
    virtual void showParseMessages(const VLParseMessageList& messages) = 0;
    // Lets the GUI handle its pending events.
    virtual void processEvents() = 0;
};

// Says nothing: the document's facade until the GUI installs its own.
class NullDocumentDialogs final : public VLDocumentDialogs
{
public:
    void warnOldFileFormat() override {}
    void warnSSpatChanged() override {}
    void showLoadError(const std::string&) override {}
    void showSaveError(const std::string&) override {}
    void showParseMessages(const VLParseMessageList&) override {}
    void processEvents() override {}
};

#pragma once

// Document dialogs for a benchmark that loads and saves without a window:
// questions are answered silently, and errors and parse messages go to the
// error output, where a failing run shows why.

#include "Portable/Application/Document/VLDocumentDialogs.h"

#include <cstdio>
#include <string>

class ReportingDialogs : public VLDocumentDialogs
{
public:
    void warnOldFileFormat() override {}
    void warnSSpatChanged() override {}
    void showLoadError(const std::string& text) override
    {
        std::fprintf(stderr, "load error: %s\n", text.c_str());
    }
    void showSaveError(const std::string& text) override
    {
        std::fprintf(stderr, "save error: %s\n", text.c_str());
    }
    void showParseMessages(const VLParseMessageList& messages) override
    {
        std::fprintf(stderr, "%zu parse messages\n", messages.size());
    }
    void processEvents() override {}
};

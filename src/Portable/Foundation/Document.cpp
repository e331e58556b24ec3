/*
 * Stores the file path; derived classes supply the modified state and content.
 */
#include "Portable/Foundation/Document.h"

Document::~Document() = default;

PortableFilePath Document::filePath() const
{
    return filePath_;
}

void Document::setFilePath(const PortableFilePath& path)
{
    filePath_ = path;
}

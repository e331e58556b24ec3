/*
 * By default, int attributes go out through the writer's own longAttribute.
 */
#include "Portable/XML/XmlWriter.h"

XmlWriter::~XmlWriter() = default;

void XmlWriter::intAttribute(const char* name, int value)
{
    longAttribute(name, static_cast<int32_t>(value));
}

/*
 * Deletes File objects through the arena-aware operator delete they inherit.
 */
#include "DiskIO/File.h"

File::~File() = default;

void File::destroy(File* file)
{
    delete file;
}

#pragma once

#include <cstdint>
#include <span>
#include <string>

// Whether a shared object is a VST 2 plug-in, decided from the file alone:
// no plug-in code runs (the library is never loaded). A plug-in is a 64-bit
// little-endian ELF shared object (ET_DYN) for the machine this program runs
// on whose dynamic symbol table defines a global or weak function named
// "VSTPluginMain", "main" or "Main" (exactly, case included).
//
// The file is outside input: every read is bounds-checked against the file
// before it is made, so a cut-short or damaged file is simply no plug-in.

// The file at path, mapped read-only. A file that cannot be opened or
// mapped (missing, empty, a folder, a pipe) is no plug-in. Any thread but the
// audio thread (file I/O).
bool dllExportsVstEntryPoint(const std::string& path);

// The same check over an image already in memory; reads only inside image.
// Any thread.
bool imageExportsVstEntryPoint(std::span<const unsigned char> image);

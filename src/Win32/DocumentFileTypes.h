#pragma once

#include "Portable/Foundation/PortableFilePath.h"

#include <string>

// Registers the two document types with the desktop, so that opening a
// document (*.vlh, "Velmora Document", application/x-velmora-document) or a
// document set (*.vls, "Velmora Document Set",
// application/x-velmora-document-set) starts the program with that file.
// In the user's data folder it keeps a shared-mime-info package
// (mime/packages/velmora.xml), the program's and the two types' icons (in
// the hicolor theme) and a desktop entry (applications/velmora.desktop)
// whose Exec line runs the executable with the file.
//
// A file is written only when its content differs from what is there (a
// new file beside it, renamed over it); when anything was written,
// update-mime-database and update-desktop-database run if they are
// installed. Nothing is reported: without write access nothing is
// registered and the program starts as usual.

// The data folder from the environment ($XDG_DATA_HOME, else
// ~/.local/share) and the running executable. Called by main at every start.
void registerDocumentFileTypes();

// The same for a given data folder and executable. Returns the number of
// files written (0 when all were current or none could be written).
int registerDocumentFileTypes(const PortableFilePath& dataFolder, const PortableFilePath& executable);

// The desktop entry's Exec value for the executable: its path, quoted by the
// desktop-entry rules when it holds a reserved character (so spaces and the
// others stay in one argument), then the file argument.
std::string desktopEntryExecLine(const std::string& executablePath);

// The notes of a legacy text document, written by its program as
// Windows-1252 bytes, through the document's load into the real notes
// window's manager: the accented letters come out as they were typed.

#include "Portable/Application/Document/DocumentTestSupport.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/ToolWindows/NotesWindow.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

TEST(LegacyNotes, AccentedNotesOfALegacyDocumentReachTheNotesWindowUnchanged)
{
    const testsupport::ScratchFolder folder("legacy-notes");
    // 0xE9 is e acute and 0x80 the euro sign in Windows-1252; the empty line
    // is a paragraph of its own.
    const std::string path = folder.file("old.vlh");
    {
        std::ofstream file(path, std::ios::binary);
        file << ".vlh 0.6\r\nnotes:\r\n\t1 10 20 300 200\r\n\tCaf\xe9 \x80 5\r\n\t\r\n\tplain\r\nend\r\n";
    }
    documenttest::RecordingDialogs dialogs;
    NotesWindowVisibilityManager notes(nullptr);
    VLDocument document;
    document.setDocumentDialogs(&dialogs);
    document.setNotesViewState(&notes);
    bool discarded = false;
    EXPECT_TRUE(document.load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
    // The load may let events run meanwhile; it says nothing else.
    std::erase(dialogs.said, "process-events");
    EXPECT_EQ(dialogs.said, std::vector<std::string>{"old-format"});
    EXPECT_EQ(notes.text(), QString::fromUtf8("Caf\u00e9 \u20ac 5\n\nplain"));
    document.setNotesViewState(nullptr);
}

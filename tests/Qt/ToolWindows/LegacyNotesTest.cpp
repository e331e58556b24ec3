// The notes of a legacy text document, written by its program as
// Windows-1252 bytes, through the document's load into the real notes
// window's manager: the accented letters come out as they were typed.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/Document/VLDocumentDialogs.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/ToolWindows/NotesWindow.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class RecordingDialogs : public VLDocumentDialogs
{
public:
    void warnOldFileFormat() override { said.push_back("old-format"); }
    void warnSSpatChanged() override { said.push_back("sspat"); }
    void showLoadError(const std::string& text) override { said.push_back("load-error: " + text); }
    void showSaveError(const std::string& text) override { said.push_back("save-error: " + text); }
    void showParseMessages(const VLParseMessageList&) override { said.push_back("parse-messages"); }
    void processEvents() override {}
    std::vector<std::string> said;
};

} // namespace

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
    RecordingDialogs dialogs;
    NotesWindowVisibilityManager notes(nullptr);
    VLDocument document;
    document.setDocumentDialogs(&dialogs);
    document.setNotesViewState(&notes);
    bool discarded = false;
    EXPECT_TRUE(document.load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
    EXPECT_EQ(dialogs.said, std::vector<std::string>{"old-format"});
    EXPECT_EQ(notes.text(), QString::fromUtf8("Caf\u00e9 \u20ac 5\n\nplain"));
    document.setNotesViewState(nullptr);
}

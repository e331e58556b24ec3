// Document sets: the file written and checked by xmllint and Python, sets
// moved with their documents in real folder trees, a set written on Windows
// (CR LF, drive letters, backslashes) found again here, the entries a file
// may hold that are skipped, and the files that are refused without
// touching the set.

#include "DocumentTestSupport.h"

#include "Portable/Application/Document/DocumentSet.h"
#include "Win32/Win32FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace documenttest;

struct EntryCounter
{
    explicit EntryCounter(DocumentSet& set) : set_(set)
    {
        set_.entryNotifier_.addListener(this, &EntryCounter::heard);
    }
    ~EntryCounter() { set_.entryNotifier_.removeListener(this, &EntryCounter::heard); }
    void heard(const DocumentSet::DocumentFileNameChangeNotification& n) { indexes.push_back(n.index()); }
    DocumentSet& set_;
    std::vector<int32_t> indexes;
};

// An empty file at path, with its folders.
void touch(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, "");
}

// The filled entries as "index=native path".
std::vector<std::string> entries(const DocumentSet& set)
{
    std::vector<std::string> result;
    for (int32_t i = 0; i < DocumentSet::kEntryCount; ++i)
        if (!set.documentFilePath(i).isEmpty())
            result.push_back(std::to_string(i) + "=" + set.documentFilePath(i).toNativePath());
    return result;
}

TEST(DocumentSetTest, EntriesAreWrittenInIndexOrder)
{
    ScratchFolder folder("sets");
    DocumentSet set;
    set.setDocumentFilePath(5, nativePath(folder.file("five.vlh")));
    set.setDocumentFilePath(0, nativePath(folder.file("zero.vlh")));
    set.setFilePath(nativePath(folder.file("set.vls")));
    ASSERT_TRUE(set.save());
    const std::string text = readFile(folder.file("set.vls"));
    EXPECT_EQ(xmllintStatus(folder.file("set.vls")), 0);
    EXPECT_EQ(sectionsByPython(folder.file("set.vls")), "velmora-document-set\ndocument\ndocument\n");
    const std::string zero =
        "\t<document index=\"0\">" + nativePath(folder.file("zero.vlh")).toFileUri() + "</document>\n";
    const std::string five =
        "\t<document index=\"5\">" + nativePath(folder.file("five.vlh")).toFileUri() + "</document>\n";
    ASSERT_NE(text.find(zero), std::string::npos) << text;
    EXPECT_EQ(text.find(zero) + zero.size(), text.find(five));
    EXPECT_EQ(
        withFileUrisSubstituted(text.substr(0, text.find(zero))),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<velmora-document-set version=\"1\" application-path=\"file:...\" document-path=\"file:...\">\n");
    EXPECT_EQ(text.substr(text.find(five) + five.size()), "</velmora-document-set>\n");

    DocumentSet loaded;
    bool discarded = false;
    ASSERT_TRUE(loaded.load(nativePath(folder.file("set.vls")), discarded));
    EXPECT_TRUE(discarded);
    EXPECT_EQ(entries(loaded), entries(set));
}

TEST(DocumentSetTest, ASetMovedWithItsDocumentsFindsThem)
{
    ScratchFolder folder("sets");
    const std::string before = folder.file("before");
    touch(before + "/Songs/first.vlh");
    touch(before + "/second.vlh");
    DocumentSet set;
    set.setDocumentFilePath(0, nativePath(before + "/Songs/first.vlh"));
    set.setDocumentFilePath(1, nativePath(before + "/second.vlh"));
    // A document that stays behind is not found in the new place: kept.
    set.setDocumentFilePath(2, nativePath(folder.file("outside.vlh")));
    set.setFilePath(nativePath(before + "/set.vls"));
    ASSERT_TRUE(set.save());
    EXPECT_EQ(xmllintStatus(before + "/set.vls"), 0);

    const std::string after = folder.file("moved/elsewhere");
    std::filesystem::create_directories(folder.file("moved"));
    std::filesystem::rename(before, after);
    DocumentSet moved;
    EntryCounter notified(moved);
    bool discarded = false;
    ASSERT_TRUE(moved.load(nativePath(after + "/set.vls"), discarded));
    EXPECT_EQ(entries(moved),
              (std::vector<std::string>{"0=" + after + "/Songs/first.vlh", "1=" + after + "/second.vlh",
                                        "2=" + folder.file("outside.vlh")}));
    EXPECT_EQ(notified.indexes, (std::vector<int32_t>{0, 1, 2}));
}

TEST(DocumentSetTest, ASetWrittenOnWindowsFindsItsDocumentsHere)
{
    ScratchFolder folder("sets");
    const std::string sets = folder.file("My Sets");
    std::filesystem::create_directories(sets);
    std::filesystem::copy_file(
        testsupport::testSourceFile("Portable/Application/Document", "data/windows-set.vls"),
        sets + "/set.vls");
    touch(sets + "/Songs/Opening.vlh");
    touch(sets + "/Encore.vlh");

    DocumentSet set;
    bool discarded = false;
    ASSERT_TRUE(set.load(nativePath(sets + "/set.vls"), discarded));
    const std::vector<std::string> found = entries(set);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "0=" + sets + "/Songs/Opening.vlh");
    EXPECT_EQ(found[1], "3=" + sets + "/Encore.vlh");
    // Not found anywhere: kept as written, the Windows path as it was read.
    EXPECT_EQ(set.documentFilePath(7),
              PortableFilePath("D:\\Elsewhere\\Kept.vlh", PortableFilePath::DETECT_PATH));
}

// The older Windows version wrote its paths in the system's code page, byte
// for byte, under a UTF-8 declaration: such a set loads, its other entries
// found as always, that one kept with the bytes it holds.
TEST(DocumentSetTest, ASetInTheOlderWindowsEncodingLoads)
{
    ScratchFolder folder("sets");
    const std::string sets = folder.file("My Sets");
    std::filesystem::create_directories(sets);
    std::string text =
        readFile(testsupport::testSourceFile("Portable/Application/Document", "data/windows-set.vls"));
    const std::string entry =
        "\t<document index=\"5\">C:\\Users\\Performer\\My Sets\\Caf\xE9.vlh</document>\n";
    text.insert(text.find("</velmora-document-set>"), entry);
    std::ofstream(sets + "/set.vls", std::ios::binary) << text;
    touch(sets + "/Encore.vlh");

    DocumentSet set;
    bool discarded = false;
    ASSERT_TRUE(set.load(nativePath(sets + "/set.vls"), discarded));
    EXPECT_EQ(set.documentFilePath(3).toNativePath(), sets + "/Encore.vlh");
    EXPECT_EQ(set.documentFilePath(5),
              PortableFilePath("C:\\Users\\Performer\\My Sets\\Caf\xE9.vlh", PortableFilePath::DETECT_PATH));
}

// A damaged or hand-edited set may hold paths that are not absolute, in its
// entries or in the folders it recorded: they cannot be re-based, and the
// load keeps them as written instead of stopping.
TEST(DocumentSetTest, PathsThatAreNotAbsoluteAreKeptAsWritten)
{
    ScratchFolder folder("sets");
    const std::string path = folder.file("set.vls");
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<velmora-document-set version=\"1\" application-path=\"Program\" "
                           "document-path=\"file:///C:/Users/Performer/My%20Sets\">\n"
                           "\t<document index=\"0\">D:)Elsewhere\\Kept.vlh</document>\n"
                           "\t<document index=\"1\">Songs/relative.vlh</document>\n"
                           "</velmora-document-set>\n";
    DocumentSet set;
    bool discarded = false;
    ASSERT_TRUE(set.load(nativePath(path), discarded));
    EXPECT_EQ(set.documentFilePath(0),
              PortableFilePath("D:)Elsewhere\\Kept.vlh", PortableFilePath::DETECT_PATH));
    EXPECT_EQ(set.documentFilePath(1), PortableFilePath("Songs/relative.vlh", PortableFilePath::DETECT_PATH));
}

TEST(DocumentSetTest, ASetWrittenByPythonFindsItsMovedDocuments)
{
    // Python's own writer: single-quoted declaration, no indentation, CR LF,
    // no application path, and a folder name with a space.
    ScratchFolder folder("sets");
    const std::string now = folder.file("now");
    touch(now + "/My Songs/first song.vlh");
    const std::string script =
        testsupport::testSourceFile("Portable/Application/Document", "write_with_etree.py");
    testsupport::runPythonPeer("'" + script + "' set '" + now + "/set.vls' file:///old/sets " +
                               "'2=file:///old/sets/My%20Songs/first%20song.vlh' " +
                               "'9=file:///old/sets/Gone.vlh'");
    ASSERT_NE(readFile(now + "/set.vls").find("\r\n"), std::string::npos);
    DocumentSet set;
    bool discarded = false;
    ASSERT_TRUE(set.load(nativePath(now + "/set.vls"), discarded));
    EXPECT_EQ(entries(set),
              (std::vector<std::string>{"2=" + now + "/My Songs/first song.vlh", "9=/old/sets/Gone.vlh"}));
}

TEST(DocumentSetTest, ADocumentBesideTheProgramIsFoundAfterTheProgramMoved)
{
    // The scratch folder lies in the test program's own folder, which is the
    // program's folder the set compares with.
    ScratchFolder beside("beside-program");
    touch(beside.file("Demo.vlh"));
    const std::string name = std::filesystem::path(beside.path()).filename().string();
    ScratchFolder folder("sets");
    const std::string text = "<velmora-document-set version=\"1\" application-path=\"file:///opt/old-place\" "
                             "document-path=\"file:///nowhere/sets\">"
                             "<document index=\"4\">file:///opt/old-place/" +
                             name + "/Demo.vlh</document></velmora-document-set>";
    writeFile(folder.file("set.vls"), text);
    DocumentSet set;
    bool discarded = false;
    ASSERT_TRUE(set.load(nativePath(folder.file("set.vls")), discarded));
    EXPECT_EQ(set.documentFilePath(4).toNativePath(), beside.file("Demo.vlh"));
    EXPECT_EQ(executableFolder().toNativePath() + "/" + name, beside.path());
}

// A file that is no set this program can read leaves the set alone and
// tells its listeners what was wrong with it.
TEST(DocumentSetTest, FilesThatCannotBeReadLeaveTheSetAloneAndSayWhy)
{
    using Failure = DocumentSet::LoadFailure;
    struct Case
    {
        const char* name;
        const char* text; // null: no file; "/": a folder
        Failure failure;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, Failure::unreadable},
        {"a folder", "/", Failure::unreadable},
        {"empty", "", Failure::notASet},
        {"binary junk", "RIFF\x01\x02WAVEfmt \xff\xfe", Failure::notASet},
        {"not well formed", "<velmora-document-set version=\"1\"><document index=\"0\">x", Failure::notASet},
        {"a newer version",
         "<velmora-document-set version=\"2.0\"><document index=\"0\">/a.vlh</document>"
         "</velmora-document-set>",
         Failure::newerVersion},
        {"a document instead of a set", "<velmora-document version=\"1\"/>", Failure::notASet},
    };
    struct FailureListener
    {
        void heard(const Notification<DocumentSet>& n) { failures.push_back(n.subject()->loadFailure()); }
        std::vector<Failure> failures;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("sets");
        DocumentSet set;
        set.setDocumentFilePath(9, nativePath("/kept/nine.vlh"));
        set.clearModified();
        if (c.text != nullptr && std::string(c.text) == "/")
            std::filesystem::create_directory(folder.file("set.vls"));
        else if (c.text != nullptr)
            writeFile(folder.file("set.vls"), c.text);
        EntryCounter notified(set);
        FailureListener listener;
        set.loadFailedNotifier_.addListener(&listener, &FailureListener::heard);
        bool discarded = true;
        EXPECT_FALSE(set.load(nativePath(folder.file("set.vls")), discarded));
        set.loadFailedNotifier_.removeListener(&listener, &FailureListener::heard);
        EXPECT_FALSE(discarded);
        EXPECT_EQ(listener.failures, std::vector<Failure>{c.failure});
        EXPECT_EQ(entries(set), std::vector<std::string>{"9=/kept/nine.vlh"});
        EXPECT_TRUE(notified.indexes.empty());
        EXPECT_FALSE(set.isModified());

        // A set that loads afterwards forgets the failure.
        writeFile(folder.file("good.vls"), "<velmora-document-set version=\"1\"/>");
        EXPECT_TRUE(set.load(nativePath(folder.file("good.vls")), discarded));
        EXPECT_EQ(set.loadFailure(), Failure::none);
    }
}

TEST(DocumentSetTest, ClearingAndSettingNotifyOnlyRealChanges)
{
    DocumentSet set;
    EntryCounter notified(set);
    for (int32_t index : {0, 64, 127})
        set.setDocumentFilePath(index, nativePath("/songs/" + std::to_string(index) + ".vlh"));
    set.setDocumentFilePath(64, nativePath("/songs/64.vlh"));
    set.clearDocumentFilePath(3);
    EXPECT_EQ(notified.indexes, (std::vector<int32_t>{0, 64, 127}));
    EXPECT_TRUE(set.isModified());
    notified.indexes.clear();
    set.clear();
    EXPECT_EQ(notified.indexes, (std::vector<int32_t>{0, 64, 127}));
    EXPECT_FALSE(set.isModified());
    EXPECT_TRUE(entries(set).empty());
}

// A save that cannot write says so to its listeners with the system's
// reason, keeps the set modified and leaves no file; one that succeeds is
// silent and forgets the last reason.
TEST(DocumentSetTest, ASaveThatCannotBeWrittenFailsAndTellsWhy)
{
    struct FailureCounter
    {
        explicit FailureCounter(DocumentSet& set) : set_(set)
        {
            set_.saveFailedNotifier_.addListener(this, &FailureCounter::heard);
        }
        ~FailureCounter() { set_.saveFailedNotifier_.removeListener(this, &FailureCounter::heard); }
        void heard(const Notification<DocumentSet>& n) { reasons.push_back(n.subject()->saveErrorText()); }
        DocumentSet& set_;
        std::vector<std::string> reasons;
    };
    ScratchFolder folder("sets");
    writeFile(folder.file("plain file"), "x");
    DocumentSet set;
    set.setDocumentFilePath(0, nativePath("/a.vlh"));
    FailureCounter failures(set);
    struct Case
    {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {folder.file("missing/set.vls"), std::strerror(ENOENT)},
        {folder.file("plain file/set.vls"), std::strerror(ENOTDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        failures.reasons.clear();
        set.setFilePath(nativePath(c.path));
        EXPECT_FALSE(set.save());
        EXPECT_EQ(failures.reasons, std::vector<std::string>{c.reason});
        EXPECT_TRUE(set.isModified());
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    failures.reasons.clear();
    set.setFilePath(nativePath(folder.file("set.vls")));
    EXPECT_TRUE(set.save());
    EXPECT_TRUE(failures.reasons.empty());
    EXPECT_EQ(set.saveErrorText(), "");
    // Untitled: nothing to write, and nothing to report (Save As asks for a
    // name first).
    set.setFilePath(PortableFilePath());
    EXPECT_FALSE(set.save());
    EXPECT_TRUE(failures.reasons.empty());
}

} // namespace

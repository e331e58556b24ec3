/*
 * Parses Windows, native and file-URI text into PortableFilePath objects and checks what they give
 * back as native text, as URIs and as separate components. Table-driven tests send texts through
 * the one constructor and compare several views of the result, while round-trip tests feed
 * toNativePath and toFileUri output back in and expect an equal path. Python's pathlib and urllib
 * act as an independent reference for URI text, started through a shell with hex arguments. Later
 * tests cover ordering, climbing, relative paths and re-basing on real files, and the last one
 * checks the assertions that guard misuse.
 */
#include "Portable/Foundation/PortableFilePath.h"

#include "Win32/Win32FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Path = PortableFilePath;
constexpr int kWindows = Path::WINDOWS_PATH;
constexpr int kNative = Path::NATIVE_PATH;
constexpr int kUri = Path::FILE_URI;
constexpr int kDetect = Path::DETECT_PATH;
// A modifier joined by | to one of the forms above. It turns the last name into a folder:
// "C:\\Music" then has one folder and an empty file name, where plain "E:\\x" has no folder and
// the file name "x".
constexpr int kFolder = Path::FOLDER;

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string result;
    // The unsigned type keeps bytes above 0x7F positive, so the shift gives an index from 0 to 15.
    // Byte 0xC3 becomes "c3"; as a negative char it would index outside the digits.
    for (unsigned char c : bytes) {
        result += digits[c >> 4];
        result += digits[c & 15];
    }
    return result;
}

std::string fromHex(const std::string& hex)
{
    std::string result;
    // Two digits make one byte, so "2f41" gives "/A". Writing the bound as i + 1 < size skips an
    // odd last digit and avoids the underflow that size - 1 would have on empty text.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        result += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return result;
}

// Runs a Python script with hex-encoded arguments (safe on a command line)
// and returns its output lines.
std::vector<std::string> runPython(const std::string& script, const std::vector<std::string>& arguments)
{
    // The script stands between double quotes in a shell command, so it must contain no double
    // quote, dollar sign, backquote or backslash that the shell would act on. Python strings in it
    // use single quotes for this reason.
    std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    // Arguments must not be empty: an empty one would add only a space, and the script would see
    // one argument fewer.
    for (const std::string& argument : arguments)
        command += " " + toHex(argument);
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start python3";
        return lines;
    }
    std::string current;
    // The int type keeps EOF distinct from byte 0xFF. A line is stored when its newline arrives,
    // so output must end in one, as Python's print does.
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    // popen succeeds once the shell starts, so a missing interpreter shows only here, as a nonzero
    // exit status. The failure is recorded but the lines still return, and the caller has to check
    // how many there are.
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "python3 failed or is missing (status " << status << ")";
    return lines;
}

// One text with the views expected of its path. An empty uri marks a path that must be empty; a
// null fileName skips the name check, needed where the decoded name holds a NUL that a C string
// cannot carry.
struct ParseCase
{
    // Malformed escapes in a URI are tolerated: "%zz" is read as "?", and an escape cut short at
    // the end is dropped, so "b%4" is read as "b".
    const char* text;
    int type;
    // The empty path counts as absolute. "D:rel\\x.wav" is relative despite its drive, which its
    // native text leaves out and its URI keeps.
    bool absolute;
    // Drive and host are not counted, so "D:\\Music\\loop.wav" has one folder. Doubled separators
    // do count, as an empty name: "a\\\\b\\c.d.e" has three.
    std::size_t folders;
    const char* fileName;
    // Relative paths begin with "./". A slash or NUL inside a name cannot stand in native text and
    // becomes "_", so the Windows name "a/b" is written "a_b".
    const char* nativePath;
    // Escaping keeps what the native form loses: the same name "a/b" is written "a%2Fb" here, and
    // its slash survives parsing again.
    const char* uri;
};

// Drives show in the native root ("/D:/"); a network host ("//host/") has no
// native text, so that it never names the local file "/host/...". The URI
// carries both as documents store them.
const ParseCase kParseCases[] = {
    {"D:\\Music\\loop.wav", kWindows, true, 1, "loop.wav", "/D:/Music/loop.wav", "file:///D:/Music/loop.wav"},
    {"c:\\loop.wav", kWindows, true, 0, "loop.wav", "/C:/loop.wav", "file:///C:/loop.wav"},
    {"\\\\server\\share\\a.aif", kWindows, true, 1, "a.aif", "", "file://server/share/a.aif"},
    {"\\\\\\x", kWindows, true, 0, "x", "/x", "file:///x"},
    {"d:", kWindows, true, 0, "", "/D:/", "file:///D:/"},
    {"D:rel\\x.wav", kWindows, false, 1, "x.wav", "./rel/x.wav", "file:///D:/rel/x.wav"},
    {".", kWindows, false, 1, "", "./.", "file:///."},
    {"x", kWindows, false, 0, "x", "./x", "file:///x"},
    {"a\\\\b\\c.d.e", kWindows, false, 3, "c.d.e", "./a//b/c.d.e", "file:///a//b/c.d.e"},
    {"\\rooted\\x.wav", kWindows, true, 1, "x.wav", "/rooted/x.wav", "file:///rooted/x.wav"},
    {"\\", kWindows, true, 0, "", "/", "file:///"},
    {"C:\\Music", kWindows | kFolder, true, 1, "", "/C:/Music", "file:///C:/Music"},
    {"C:\\Music\\", kWindows | kFolder, true, 1, "", "/C:/Music", "file:///C:/Music"},
    {"a/b\\c", kWindows, false, 1, "c", "./a_b/c", "file:///a%2Fb/c"},
    {"/home/u/My Loop.wav", kDetect, true, 2, "My Loop.wav", "/home/u/My Loop.wav",
     "file:///home/u/My%20Loop.wav"},
    {"/home/u/a\\b.wav", kDetect, true, 2, "a\\b.wav", "/home/u/a\\b.wav", "file:///home/u/a%5Cb.wav"},
    {"sounds/a.wav", kDetect, false, 1, "a.wav", "./sounds/a.wav", "file:///sounds/a.wav"},
    {"loop.wav", kDetect, false, 0, "loop.wav", "./loop.wav", "file:///loop.wav"},
    {"E:\\x", kDetect, true, 0, "x", "/E:/x", "file:///E:/x"},
    {"/srv/data", kNative | kFolder, true, 2, "", "/srv/data", "file:///srv/data"},
    {"file:///D:/Music/My%20Loop.wav", kDetect, true, 1, "My Loop.wav", "/D:/Music/My Loop.wav",
     "file:///D:/Music/My%20Loop.wav"},
    {"file://localhost/home/u/x", kUri, true, 2, "x", "/home/u/x", "file:///home/u/x"},
    {"file://srv/share/a.aif", kUri, true, 1, "a.aif", "", "file://srv/share/a.aif"},
    {"file://tmp/a.aif", kUri, true, 0, "a.aif", "", "file://tmp/a.aif"},
    {"\\\\?\\C:\\x.wav", kWindows, true, 1, "x.wav", "", "file://%3F/C%3A/x.wav"},
    {"file:///c:/x", kUri, true, 0, "x", "/C:/x", "file:///C:/x"},
    {"file:///a/%zzb", kUri, true, 1, "?b", "/a/?b", "file:///a/%3Fb"},
    {"file:///a/b%4", kUri, true, 1, "b", "/a/b", "file:///a/b"},
    {"file:///a/x%2Ewav", kUri, true, 1, "x.wav", "/a/x.wav", "file:///a/x.wav"},
    {"file:///a/%2F%00", kUri, true, 1, nullptr, "/a/__", "file:///a/%2F%00"},
    {"http://x/y", kUri, true, 0, "", "", ""},
    {"", kWindows, true, 0, "", "", ""},
};

TEST(PortableFilePath, ParsesEachTextForm)
{
    for (const ParseCase& c : kParseCases) {
        // The checks below share their source lines across all cases, so the trace is what tells a
        // failing text from the others.
        SCOPED_TRACE(std::string("text ") + c.text);
        const Path path(c.text, c.type);
        EXPECT_EQ(path.isAbsolute(), c.absolute);
        EXPECT_EQ(path.isRelative(), !c.absolute);
        EXPECT_EQ(path.folderCount(), c.folders);
        EXPECT_EQ(path.toNativePath(), c.nativePath);
        EXPECT_EQ(path.toFileUri(), c.uri);
        // Emptiness is judged by the URI column, not the native one, because a network path has no
        // native text and yet is not empty.
        EXPECT_EQ(path.isEmpty(), std::string(c.uri).empty());
        if (c.fileName != nullptr) {
            EXPECT_EQ(path.fileName(), c.fileName);
        }
    }
    // Decoded names keep the bytes that only the native form must replace.
    EXPECT_EQ(Path("file:///a/%2F%00", kUri).fileName(), std::string("/\0", 2));
}

TEST(PortableFilePath, ComponentsOfTheWindowsExample)
{
    const Path path("D:\\Music\\loop.wav", kWindows);
    EXPECT_EQ(path.nativeRootPrefix(), "/D:/");
    // Folder indexes count from the innermost folder outwards, starting at 0. This path has a
    // single folder, so 0 is the only valid index.
    EXPECT_EQ(path.nativeFolderNameFromEnd(0), "Music");
    EXPECT_EQ(path.baseName(), "loop");
    EXPECT_EQ(path.nativeBaseName(), "loop");
    EXPECT_EQ(path.nativeExtension(), "wav");
    EXPECT_EQ(path.nativeFileName(), "loop.wav");
    EXPECT_EQ(Path(path.toFileUri(), kUri), path);

    const Path unc("\\\\server\\share\\a.aif", kWindows);
    // The root prefix still names the host, although toNativePath gives empty text for the same
    // path.
    EXPECT_EQ(unc.nativeRootPrefix(), "//server/");
    EXPECT_EQ(unc.nativeFolderNameFromEnd(0), "share");
    EXPECT_EQ(Path(unc.toFileUri(), kUri), unc);
    EXPECT_EQ(Path::nativeSeparator(), "/");
}

TEST(PortableFilePath, FileNamesSplitAtTheLastDot)
{
    // The last dot splits a name only if something follows it. "archive.tar.gz" gives
    // "archive.tar" and "gz", while "name." and ".." keep their dots in the base name; with the
    // dot removed and an empty extension, "name." could not be told from "name".
    struct Case
    {
        const char* name;
        const char* base;
        const char* extension;
    };
    const Case cases[] = {
        {"loop.wav", "loop", "wav"},
        {".wav", "", "wav"},
        {"archive.tar.gz", "archive.tar", "gz"},
        {"noext", "noext", ""},
        {"name.", "name.", ""},
        {"..", "..", ""},
        {".hidden.cfg", ".hidden", "cfg"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The closing separator makes "f" a folder and leaves the file name empty, ready for
        // setFileName to fill.
        Path path("/f/", kNative);
        path.setFileName(c.name);
        EXPECT_EQ(path.baseName(), c.base);
        EXPECT_EQ(path.nativeExtension(), c.extension);
        EXPECT_EQ(path.fileName(), c.name);
        // An empty name cannot make the round trip: a folder is written without a closing
        // separator, so "/f" would come back as a file named "f" in the root.
        if (*c.name != '\0') {
            EXPECT_EQ(Path(path.toNativePath(), kNative), path);
        }
    }
}

TEST(PortableFilePath, NativeAndUriFormsRoundTripAnyNameByte)
{
    // Every byte but NUL and '/' may appear in a name.
    std::string allBytes;
    // The counter is an int so that it can reach 256 and end the loop; an unsigned char would wrap
    // to 0. The result has 254 different bytes.
    for (int c = 1; c < 256; ++c) {
        if (c != '/')
            allBytes += static_cast<char>(c);
    }
    // "/a//b/../c/./d" must come back unchanged, which shows that parsing does not fold dots or
    // doubled separators. That happens only in resolvedAgainst.
    const std::vector<std::string> texts = {
        "/home/u/a\\b c/%41 x.y.z",
        "/" + allBytes + "/" + allBytes,
        "/sp ace/caf\xC3\xA9/:?*|<>\"'~!()/x.",
        "/a//b/../c/./d",
        "/",
    };
    for (const std::string& text : texts) {
        // Hex keeps control bytes and bytes that are not valid UTF-8 out of the test log.
        SCOPED_TRACE(toHex(text));
        const Path path(text, kNative);
        EXPECT_EQ(path.toNativePath(), text);
        EXPECT_EQ(Path(path.toNativePath(), kNative), path);
        EXPECT_EQ(Path(path.toFileUri(), kUri), path);
        // Detection must take the "file:" text for a URI; read as a native path, it would be a
        // relative one.
        EXPECT_EQ(Path(path.toFileUri(), kDetect), path);
    }
}

TEST(PortableFilePath, UrisAgreeWithPythonPathlibAndUnquote)
{
    struct Case
    {
        const char* windowsPath;
        bool sameText; // false where Python also escapes !'()*
    };
    const Case cases[] = {
        {"D:\\Music\\loop.wav", true},
        {"C:\\loop.wav", true},
        {"\\\\server\\share\\a.aif", true},
        {"D:\\My Music\\Drum & Bass\\kick #1.wav", true},
        {"E:\\Sounds\\caf\xC3\xA9\\na\xC3\xAFve 50%.aiff", true},
        {"F:\\a+b=c;d,e\\[x]{y}@z$^`.wav", true},
        {"G:\\it's (loud)!\\x~y*.wav", false},
    };
    std::vector<std::string> windowsPaths;
    std::vector<std::string> ourUris;
    for (const Case& c : cases) {
        windowsPaths.push_back(c.windowsPath);
        ourUris.push_back(Path(c.windowsPath, kWindows).toFileUri());
    }
    // One run (the interpreter is slow to start): each Windows path gives
    // its as_uri text, each of our URIs the hex of its unquoted bytes.
    std::vector<std::string> arguments = windowsPaths;
    // The script cuts its argument list in half, so both halves must have the same length and the
    // Windows paths must come first: 7 paths and 7 URIs make 14 arguments.
    arguments.insert(arguments.end(), ourUris.begin(), ourUris.end());
    const std::vector<std::string> lines =
        runPython("import sys, pathlib, urllib.parse\n"
                  "args = [bytes.fromhex(a) for a in sys.argv[1:]]\n"
                  "half = len(args) // 2\n"
                  "for a in args[:half]: print(pathlib.PureWindowsPath(a.decode('utf-8')).as_uri())\n"
                  "for a in args[half:]: print(urllib.parse.unquote_to_bytes(a.decode('ascii')).hex())",
                  arguments);
    // If Python failed there may be too few lines, and the iterator ranges below would run past
    // the end. The fatal check stops the test first.
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    const std::vector<std::string> pythonUris(lines.begin(), lines.begin() + std::ssize(cases));
    const std::vector<std::string> decoded(lines.begin() + std::ssize(cases), lines.end());
    ASSERT_EQ(pythonUris.size(), std::size(cases));
    ASSERT_EQ(decoded.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].windowsPath);
        const Path path(cases[i].windowsPath, kWindows);
        if (cases[i].sameText) {
            EXPECT_EQ(ourUris[i], pythonUris[i]);
        }
        // This holds even where the two texts differ, since "%21" and "!" decode to the same byte.
        EXPECT_EQ(Path(pythonUris[i], kUri), path);
        std::string raw = cases[i].windowsPath;
        std::replace(raw.begin(), raw.end(), '\\', '/');
        raw = (raw.rfind("//", 0) == 0 ? "file:" : "file:///") + raw;
        EXPECT_EQ(fromHex(decoded[i]), raw);
    }
}

TEST(PortableFilePath, EqualityAndOrderAreByteWise)
{
    EXPECT_NE(Path("D:\\Music\\Loop.wav", kWindows), Path("D:\\Music\\loop.wav", kWindows));
    EXPECT_NE(Path("/a/b", kNative), Path("a/b", kNative));      // kind counts
    EXPECT_EQ(Path("d:\\x", kWindows), Path("D:\\x", kWindows)); // drive letters are upper case

    // Absolute before relative, then host, drive, folders, base name, extension;
    // bytes above 0x7F sort after ASCII.
    const std::vector<Path> expected = {
        Path("/", kNative),        Path("/a/z.wav", kNative), Path("/a/\xC3\xA9.wav", kNative),
        Path("/b/a.aif", kNative), Path("/b/a.wav", kNative), Path("/b/c/a.wav", kNative),
        Path("A:\\z", kWindows),   Path("B:\\a", kWindows),   Path("\\\\zeta\\a", kWindows),
        Path("a/b", kNative),
    };
    // Sorting starts from the reverse order. No two entries are equal, so exactly one result can
    // match.
    std::vector<Path> sorted(expected.rbegin(), expected.rend());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
    // std::sort needs a strict ordering, in which a value is never less than itself.
    EXPECT_FALSE(expected[3] < expected[3]);
}

TEST(PortableFilePath, CopiesAreIndependent)
{
    Path original("/a/b.wav", kNative);
    Path copy(original);
    // The copy is changed rather than the original, so shared storage would show up in the
    // original's text. The assignment further down gets the same check as the copy constructor
    // here.
    copy.appendFolder("c");
    copy.setFileName("d.aif");
    EXPECT_EQ(original.toNativePath(), "/a/b.wav");
    EXPECT_EQ(copy.toNativePath(), "/a/c/d.aif");
    original = copy;
    copy.setFileName("e");
    EXPECT_EQ(original.toNativePath(), "/a/c/d.aif");
}

TEST(PortableFilePath, ParentClimbsOneLevel)
{
    // A step up first drops the file name, then, if there is none, the last folder, and with
    // neither left the result is the empty path. So "D:\\Music\\" gives "/D:/" and "D:" gives
    // nothing, but the relative "x.wav" gives "./", which is not empty.
    struct Case
    {
        const char* text;
        int type;
        const char* parent;
    };
    const Case cases[] = {
        {"D:\\Music\\loop.wav", kWindows, "/D:/Music"},
        {"D:\\Music\\", kWindows, "/D:/"},
        {"D:", kWindows, ""},
        {"/a", kNative, "/"},
        {"/", kNative, ""},
        {"", kNative, ""},
        {"x.wav", kWindows, "./"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Path parent = Path(c.text, c.type).parent();
        EXPECT_EQ(parent.toNativePath(), c.parent);
        EXPECT_EQ(parent.isEmpty(), std::string(c.parent).empty());
    }
}

TEST(PortableFilePath, RelativeToAndResolvedAgainst)
{
    const Path file("D:\\A\\B\\x.wav", kWindows);
    const Path folder("D:\\A\\E", kWindows | kFolder);
    // The folders are A, B for the file and A, E for the base. A is shared, so one ".." leaves E,
    // and then B and the file name follow.
    const Path relative = file.relativeTo(folder);
    EXPECT_TRUE(relative.isRelative());
    EXPECT_EQ(relative.toNativePath(), "./../B/x.wav");
    // The way back starts at A, E; ".." removes E and B is added, which restores the original
    // path.
    EXPECT_EQ(relative.resolvedAgainst(folder), file);

    // No relative path leads to another drive or host, or to or from an empty path. The answer is
    // then an empty path instead of an assertion, so callers have to test for it.
    EXPECT_TRUE(file.relativeTo(Path("C:\\A", kWindows | kFolder)).isEmpty());
    EXPECT_TRUE(file.relativeTo(Path("\\\\host\\A", kWindows | kFolder)).isEmpty());
    EXPECT_TRUE(file.relativeTo(Path()).isEmpty());
    EXPECT_TRUE(Path().relativeTo(folder).isEmpty());

    const Path root("/", kNative);
    // Two steps up from "/a" would pass the root. The result is empty rather than stopping at "/".
    EXPECT_TRUE(Path("../../x", kNative).resolvedAgainst(Path("/a", kNative | kFolder)).isEmpty());
    // "." and empty names (doubled separators) name the folder itself.
    EXPECT_EQ(Path("./../b/x", kNative).resolvedAgainst(Path("/a/c", kNative | kFolder)).toNativePath(),
              "/a/b/x");
    // The empty name between the two slashes must add no folder. If it did, ".." would remove that
    // one instead of "b", and the result would be "/a/b/x".
    EXPECT_EQ(Path("b//../x", kNative).resolvedAgainst(Path("/a", kNative | kFolder)).toNativePath(), "/a/x");
    EXPECT_EQ(Path("x", kNative).resolvedAgainst(root).toNativePath(), "/x");
    EXPECT_TRUE(Path("x", kNative).resolvedAgainst(Path()).isEmpty());
}

// A document saved on another system under D:\Projects\Song, with its sound
// files in a subfolder, moved with them to a POSIX folder: the recorded
// folder re-bases each reference onto the new place, where the file exists.
TEST(PortableFilePath, ReBasingFindsMovedFiles)
{
    // The process id keeps test runs that overlap from sharing a folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("velmora-rebase-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Song" / "sounds");
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // fileExists looks for it.
    std::ofstream(root / "Song" / "sounds" / "kick 1.wav") << "RIFF";

    const Path recordedFolder("D:\\Projects\\Song", Path::DETECT_PATH | kFolder);
    const Path currentFolder((root / "Song").string(), Path::DETECT_PATH | kFolder);
    const Path reference("file:///D:/Projects/Song/sounds/kick%201.wav", Path::DETECT_PATH);

    EXPECT_FALSE(fileExists(reference));
    const Path relative = reference.relativeTo(recordedFolder);
    // An empty path counts as absolute, and resolvedAgainst asserts that its object is relative.
    // Going on with one would abort the whole test program, so this check is fatal.
    ASSERT_FALSE(relative.isEmpty());
    const Path moved = relative.resolvedAgainst(currentFolder);
    EXPECT_EQ(moved.toNativePath(), (root / "Song" / "sounds" / "kick 1.wav").string());
    EXPECT_TRUE(fileExists(moved));

    std::filesystem::remove_all(root);
}

TEST(PortableFilePathDeathTest, MisuseAsserts)
{
    const Path absolute("/a/b", kNative);
    const Path relative("a/b", kNative);
    // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test
    // program. The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(relative.relativeTo(absolute), "Assertion failed: isAbsolute\\(\\)");
    EXPECT_DEATH(absolute.relativeTo(relative), "Assertion failed: absolutePath.isAbsolute\\(\\)");
    EXPECT_DEATH(absolute.resolvedAgainst(absolute), "Assertion failed: isRelative\\(\\)");
    EXPECT_DEATH(relative.resolvedAgainst(relative), "Assertion failed: directory.isAbsolute\\(\\)");
    EXPECT_DEATH(Path("x", 0), "Assertion failed: basicPathType != 0");
    EXPECT_DEATH(Path("x", 5), "Assertion failed: basicPathType == FILE_URI");
    // "/a/b" has one folder, since b is the file name, so index 1 equals the count and is already
    // out of range.
    EXPECT_DEATH(absolute.nativeFolderNameFromEnd(1), "Assertion failed: index < ");
}

} // namespace

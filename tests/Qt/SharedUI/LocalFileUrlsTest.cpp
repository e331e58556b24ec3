// File URLs against Python's reading and writing of them: a path's bytes go
// into the URL and come back unchanged whether or not they are valid UTF-8,
// and the host decides what a URL names.

#include "Qt/SharedUI/LocalFileUrls.h"
#include "Support/PythonPeer.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One Python run serves all the paths: each goes in as a shell argument and comes back as one
// line, in the same order, so the second loop reads lines in step with the paths.
TEST(LocalFileUrlsTest, APathsBytesMakeTheUrlPythonWritesAndComeBackFromIt)
{
    // A hex escape swallows every hex digit after it, so the character following one must not be
    // such a digit.
    const std::vector<std::string> paths = {
        "/tmp/plain.wav",
        "/tmp/caf\xe9.vlh",
        "/tmp/take \xff #2?.WAV",
        "/tmp/\xe6\x97\xa5\xe6\x9c\xac/valid UTF-8.aiff",
        "/tmp/%41 is no escape/100%.wav",
        "/tmp/a+b=c&d;e,f'@!$()*.wav",
    };
    // The shell holds the script in single quotes, so it uses only double quotes itself.
    // os.fsencode restores the argument's raw bytes, so 0xE9 prints as %E9.
    std::string arguments = "-c 'import sys, os, urllib.parse\n"
                            "for p in sys.argv[1:]:\n"
                            "    print(\"file://\" + urllib.parse.quote(os.fsencode(p)))\n'";
    for (const std::string& path : paths) {
        std::string quoted;
        // A single quote cannot stand inside a single-quoted word: close the word, add an escaped
        // quote, reopen.
        for (char c : path)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        arguments += " '" + quoted + "'";
    }
    std::istringstream written(testsupport::runPythonPeer(arguments));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string python;
        ASSERT_TRUE(std::getline(written, python));
        const QByteArray bytes = QByteArray::fromStdString(path);
        const QUrl ours = localFileUrl(bytes);
        EXPECT_TRUE(ours.isLocalFile());
        EXPECT_EQ(ours.toEncoded().toStdString(), python);
        // Reading Python's own text keeps matching mistakes in writing and reading from cancelling
        // out.
        EXPECT_EQ(localFileUrlNativePath(QUrl::fromEncoded(QByteArray::fromStdString(python))), bytes);
        EXPECT_EQ(localFileUrlNativePath(ours), bytes);
    }
}

TEST(LocalFileUrlsTest, TheHostDecidesWhatAUrlNames)
{
    const struct
    {
        const char* url;
        // QByteArray compares null and empty as equal, so these rows accept either.
        QByteArray path;
    } cases[] = {
        {"file://localhost/tmp/caf%E9.wav", "/tmp/caf\xe9.wav"},
        {"file://LocalHost/tmp/x.wav", "/tmp/x.wav"},
        {"file://server/share/caf%E9.wav", "//server/share/caf\xe9.wav"},
        {"file:///", "/"},
        {"http://example.invalid/x.wav", QByteArray()},
        {"smb://server/share/x.wav", QByteArray()},
        {"x.wav", QByteArray()},
        {"", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(localFileUrlNativePath(QUrl::fromEncoded(c.url)), c.path);
    }
}

} // namespace

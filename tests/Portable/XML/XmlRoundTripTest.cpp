#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"
#include "Support/PythonPeer.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

std::string compareScript()
{
    return testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py");
}

// The trees that Python's xml.etree reads from two files are the same; 0 when
// they are. Debian's own interpreter, which the set-up script installs.
int sameTree(const std::string& first, const std::string& second)
{
    return xmltest::runCommand("/usr/bin/python3 '" + compareScript() + "' '" + first + "' '" + second + "'");
}

class XmlRoundTrip : public testing::TestWithParam<const char*>
{
};

// Real files from a Debian system: parsed and written again, they hold the
// tree an independent reader finds in the original, and stay well formed.
TEST_P(XmlRoundTrip, SerializedFileHoldsTheOriginalTree)
{
    const std::string original = xmltest::dataPath(GetParam());
    const InstancePtr<DOM::Document> document = xmltest::newDocument();
    XmlParser::parseFile(document, original);

    const std::string copy = (xmltest::tempFolder() / (std::string("copy-") + GetParam())).string();
    {
        std::ofstream out(copy, std::ios::binary);
        serializeDomDocument(document, out);
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(sameTree(original, copy), 0);
    EXPECT_TRUE(xmltest::xmllintAccepts(copy));

    // Writing is stable: a second pass gives the same bytes.
    const InstancePtr<DOM::Document> again = xmltest::newDocument();
    XmlParser::parseFile(again, copy);
    std::ostringstream second;
    serializeDomDocument(again, second);
    EXPECT_EQ(second.str(), xmltest::readFile(copy));
}

INSTANTIATE_TEST_SUITE_P(DebianFiles, XmlRoundTrip,
                         testing::Values("fonts.conf.xml", "dbus-session.conf.xml", "polkitd-catalog.xml",
                                         "update-alternatives.policy.xml", "policykit.policy.xml",
                                         "metric-aliases.conf.xml"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// The comparison itself must see a difference where there is one.
TEST(XmlRoundTripPeer, DetectsADifferentTree)
{
    const std::string original = xmltest::dataPath("polkitd-catalog.xml");
    std::string changed = xmltest::readFile(original);
    const std::size_t at = changed.find("delegateSystem");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 8, "renamedX");
    const std::size_t end = changed.find("delegateSystem");
    ASSERT_EQ(end, std::string::npos);
    EXPECT_EQ(sameTree(original, xmltest::writeTempFile("changed.xml", changed)), 1);
}

// The XML files Debian installs for the keyboard layouts (xkb-data), the MIME
// database (shared-mime-info, large, with translations in many scripts), the
// AppStream metadata of installed software (appstream's own among them, with
// mixed content in its descriptions), the Vulkan API registry (libvulkan-dev:
// large, with spaces between the elements of its members) and the DocBook XSL
// stylesheets (docbook-xsl: line breaks and tabs in attribute values):
// parsed, saved, read again, and saved again. Python's xml.etree must find the
// original's tree in the copy with every text and tail as it was (indentation
// aside), our own reading of the copy must equal our reading of the original,
// and the second save must give the same bytes as the first.
class DebianSystemFiles : public testing::Test
{
protected:
    static std::string serialized(const InstancePtr<DOM::Document>& document)
    {
        std::ostringstream out;
        serializeDomDocument(document, out);
        return out.str();
    }

    // Our parser does not read internal DTD subsets: it refuses a document
    // that has one. Such a file is taken without it, for both readers, and
    // everything else in it is checked as it is.
    static std::string withoutInternalSubset(const std::string& text, bool& cut)
    {
        cut = false;
        const std::size_t doctype = text.find("<!DOCTYPE");
        if (doctype == std::string::npos)
            return text;
        std::size_t i = doctype;
        while (i < text.size() && text[i] != '[' && text[i] != '>')
            ++i;
        if (i == text.size() || text[i] != '[')
            return text;
        // Up to the ']' that closes the subset, past quoted strings and comments.
        for (++i; i < text.size() && text[i] != ']'; ++i) {
            if (text[i] == '"' || text[i] == '\'') {
                i = text.find(text[i], i + 1);
            } else if (text.compare(i, 4, "<!--") == 0) {
                i = text.find("-->", i + 4);
                if (i != std::string::npos)
                    i += 2;
            }
            if (i == std::string::npos)
                return text;
        }
        const std::size_t end = text.find('>', i);
        if (end == std::string::npos)
            return text;
        cut = true;
        return text.substr(0, doctype) + text.substr(end + 1);
    }

    static int32_t parseErrorOf(const std::string& text)
    {
        try {
            XmlParser::parseText(xmltest::newDocument(), text);
        } catch (const XmlParserException& e) {
            return e.code();
        }
        return 0;
    }

    void roundTrip(const std::filesystem::path& path)
    {
        SCOPED_TRACE(path.string());
        const std::string raw = xmltest::readFile(path.string());
        bool cut = false;
        const std::string text = withoutInternalSubset(raw, cut);
        ASSERT_FALSE(text.empty());
        if (cut) {
            EXPECT_EQ(parseErrorOf(raw), XmlParserException::UNSUPPORTED_DOCUMENT_TYPE);
        }
        const std::string name = std::to_string(pairs_.size()) + "-" + path.filename().string();
        const std::string original =
            cut ? xmltest::writeTempFile("without-subset-" + name, text) : path.string();

        const InstancePtr<DOM::Document> document = xmltest::newDocument();
        try {
            XmlParser::parseFile(document, original);
        } catch (const XmlParserException& e) {
            // Entities declared in the subset (or in a file it names) cannot
            // be read without it, by any reader: the one limit that excuses a file.
            if (cut && (e.code() == XmlParserException::INVALID_ENTITY_IN_TEXT ||
                        e.code() == XmlParserException::INVALID_ENTITY_IN_ATTRIBUTE_VALUE)) {
                ++skippedForSubset_;
                return;
            }
            ADD_FAILURE() << "parse error " << e.code() << " at line " << e.line() << ", column " << e.column();
            return;
        }
        const std::string first = serialized(document);
        const std::string copy = xmltest::writeTempFile("saved-" + name, first);

        const InstancePtr<DOM::Document> again = xmltest::newDocument();
        XmlParser::parseText(again, first);
        EXPECT_TRUE(xmltest::dump(again->getDocumentElement()) ==
                    xmltest::dump(document->getDocumentElement()));
        EXPECT_TRUE(serialized(again) == first) << "the second save differs from the first";
        pairs_.push_back({original, copy, path.string()});
    }

    // Every file, then one run of the peer over all the pairs.
    void roundTripAll(const std::vector<std::filesystem::path>& paths, const char* package)
    {
        for (const std::filesystem::path& path : paths)
            roundTrip(path);
        ASSERT_GT(pairs_.size(), 0u) << "no XML files of " << package << " (install it: run scripts/setup.sh)";

        std::string list;
        for (const Pair& pair : pairs_)
            list += pair.original + "\t" + pair.copy + "\n";
        const std::string listFile = xmltest::writeTempFile("pairs.txt", list);
        const std::string verdicts = testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py") + "' --exact-list '" +
            listFile + "'");
        std::istringstream lines(verdicts);
        std::string verdict;
        std::size_t i = 0;
        for (; std::getline(lines, verdict) && i < pairs_.size(); ++i)
            EXPECT_EQ(verdict, "same") << pairs_[i].shown;
        EXPECT_EQ(i, pairs_.size()) << "the peer gave fewer verdicts than there are files:\n" << verdicts;
    }

    static std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& folder,
                                                         const std::string& extension, bool recursive)
    {
        std::vector<std::filesystem::path> paths;
        std::error_code error;
        if (recursive) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
                if (entry.is_regular_file() && entry.path().extension() == extension)
                    paths.push_back(entry.path());
            }
        } else {
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                if (entry.path().extension() == extension)
                    paths.push_back(entry.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    struct Pair
    {
        std::string original;
        std::string copy;
        std::string shown;
    };
    std::vector<Pair> pairs_;
    int skippedForSubset_ = 0;
};

TEST_F(DebianSystemFiles, KeyboardLayoutRulesRoundTrip)
{
    roundTripAll(filesBelow("/usr/share/X11/xkb/rules", ".xml", false), "xkb-data");
}

TEST_F(DebianSystemFiles, MimeDatabaseRoundTrips)
{
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::exists("/usr/share/mime/packages/freedesktop.org.xml"))
        paths.push_back("/usr/share/mime/packages/freedesktop.org.xml");
    roundTripAll(paths, "shared-mime-info");
}

TEST_F(DebianSystemFiles, AppStreamMetadataWithMixedContentRoundTrips)
{
    roundTripAll(filesBelow("/usr/share/metainfo", ".xml", false), "appstream");
}

TEST_F(DebianSystemFiles, VulkanRegistryRoundTrips)
{
    roundTripAll(filesBelow("/usr/share/vulkan/registry", ".xml", false), "libvulkan-dev");
}

// The stylesheets whose internal subsets declare entities (or name files of
// them) that the stylesheet uses cannot be read without the subset; they are
// the only ones left out, and most are checked.
TEST_F(DebianSystemFiles, DocBookStylesheetsRoundTrip)
{
    const std::vector<std::filesystem::path> paths =
        filesBelow("/usr/share/xml/docbook/stylesheet/docbook-xsl", ".xsl", true);
    roundTripAll(paths, "docbook-xsl");
    EXPECT_LT(skippedForSubset_ * 10, static_cast<int>(paths.size()));
    std::cout << pairs_.size() << " stylesheets compared, " << skippedForSubset_
              << " left out for the entities of their internal subsets\n";
}

// The exact comparison sees a change of text that the layout rules must not
// hide: one space more in mixed content, and a lost space in a leaf.
TEST(XmlRoundTripPeer, ExactComparisonSeesWhitespaceInContent)
{
    const std::string original =
        xmltest::writeTempFile("exact.xml", "<r>\n  <p>Use the <b>x</b> key.</p>\n  <s> </s>\n</r>");
    auto verdict = [&](const std::string& changed) {
        return testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py") + "' --exact '" +
            original + "' '" + xmltest::writeTempFile("exact-changed.xml", changed) + "'");
    };
    EXPECT_EQ(verdict("<r><p>Use the <b>x</b> key.</p><s> </s></r>"), "same\n");
    EXPECT_NE(verdict("<r><p>Use the \n<b>x</b> key.</p><s> </s></r>"), "same\n");
    EXPECT_NE(verdict("<r><p>Use the <b>x</b> key.</p><s/></r>"), "same\n");
}

// A space between two elements is content, not indentation: re-indenting
// such an element is a difference.
TEST(XmlRoundTripPeer, ExactComparisonSeesALostSpaceBetweenElements)
{
    const std::string original =
        xmltest::writeTempFile("member.xml", "<r>\n  <member><type>uint32_t</type> <name>x</name></member>\n</r>");
    auto verdict = [&](const std::string& changed) {
        return testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py") + "' --exact '" +
            original + "' '" + xmltest::writeTempFile("member-changed.xml", changed) + "'");
    };
    EXPECT_EQ(verdict("<r><member><type>uint32_t</type> <name>x</name></member></r>"), "same\n");
    EXPECT_NE(verdict("<r>\n\t<member>\n\t\t<type>uint32_t</type>\n\t\t<name>x</name>\n\t</member>\n</r>"),
              "same\n");
}

} // namespace

#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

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

} // namespace

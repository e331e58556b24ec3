#pragma once

// Shared parts of the tests of older documents: scratch files, xmllint's
// canonical form as the judge of XML equality, and DOM documents made from
// text and written back.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace legacytest {

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::string fixturePath(const std::string& name)
{
    return testsupport::testSourceFile("Portable/Application/data/legacy", name);
}

inline std::string fixture(const std::string& name)
{
    return readFile(fixturePath(name));
}

// Standard output of a shell command; fails the test when it does not exit
// with 0.
inline std::string commandOutput(const std::string& command)
{
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), count);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

using Scratch = testsupport::ScratchFolder;

// The canonical form (xmllint --c14n) of an XML text, with the blank text
// between elements dropped so that layout does not count; texts that hold
// anything but blanks, such as timepoint lists, compare exactly.
inline std::string canonicalXml(const std::string& text)
{
    const Scratch scratch("c14n");
    const std::string path = scratch.file("text.xml");
    writeFile(path, text);
    return commandOutput("xmllint --noblanks --c14n '" + path + "'");
}

inline InstancePtr<DOM::Document> parseDom(const std::string& text)
{
    InstancePtr<DOM::Document> document =
        BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
    XmlParser::parseText(document, text);
    return document;
}

inline std::string serialized(const InstancePtr<DOM::Document>& document)
{
    std::ostringstream stream;
    serializeDomDocument(document, stream);
    return stream.str();
}

} // namespace legacytest

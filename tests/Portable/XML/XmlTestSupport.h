#pragma once

// Shared helpers of the XML tests: fresh documents, DOM error codes and node
// names, a compact text form of a tree for comparisons, temporary files and running the peer tools.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/Dom.h"
#include "Support/TestSourceFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xmltest {

inline InstancePtr<DOM::Document> newDocument()
{
    return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
}

// The code of the DOM exception `operation` throws, or 0 when it throws none.
template <class Operation>
int32_t domErrorOf(Operation&& operation)
{
    try {
        operation();
    } catch (const DOM::DOMException& e) {
        return e.code();
    }
    return 0;
}

// The names of the nodes of a node list or attribute map, joined by commas.
template <class List>
std::string namesOf(const InstancePtr<List>& list)
{
    std::string names;
    for (int32_t i = 0; i < list->getLength(); ++i) {
        if (i > 0)
            names += ',';
        names += list->item(i)->getNodeName();
    }
    return names;
}

// Elements as <name a='v'>children</name> with attributes in map order, text
// as #text(...), CDATA as #cdata(...), comments as #comment(...).
inline std::string dump(const InstancePtr<DOM::Node>& node);

inline std::string dumpChildren(const InstancePtr<DOM::Node>& node)
{
    std::string out;
    const InstancePtr<DOM::NodeList> children = node->getChildNodes();
    for (int32_t i = 0; i < children->getLength(); ++i)
        out += dump(children->item(i));
    return out;
}

inline std::string dump(const InstancePtr<DOM::Node>& node)
{
    switch (node->getNodeType()) {
    case DOM::Node::ELEMENT_NODE: {
        std::string out = "<" + node->getNodeName();
        const InstancePtr<DOM::NamedNodeMap> attributes = node->getAttributes();
        for (int32_t i = 0; i < attributes->getLength(); ++i) {
            const InstancePtr<DOM::Node> attribute = attributes->item(i);
            out += " " + attribute->getNodeName() + "='" + attribute->getNodeValue() + "'";
        }
        return out + ">" + dumpChildren(node) + "</" + node->getNodeName() + ">";
    }
    case DOM::Node::TEXT_NODE:
        return "#text(" + node->getNodeValue() + ")";
    case DOM::Node::CDATA_SECTION_NODE:
        return "#cdata(" + node->getNodeValue() + ")";
    case DOM::Node::COMMENT_NODE:
        return "#comment(" + node->getNodeValue() + ")";
    default:
        return "#other(" + node->getNodeName() + ")";
    }
}

inline std::string dataPath(const std::string& name)
{
    return testsupport::testSourceFile("Portable/XML/data", name);
}

// A folder of its own for this test process, removed at exit.
inline std::filesystem::path tempFolder()
{
    static const struct Folder
    {
        std::filesystem::path path;
        Folder()
            : path(std::filesystem::temp_directory_path() /
                   ("velmora-xml-test-" + std::to_string(::getpid())))
        {
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

inline std::string writeTempFile(const std::string& name, const std::string& content)
{
    const std::filesystem::path path = tempFolder() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

inline std::string readFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The exit status of a shell command, or -1 when it did not exit normally.
inline int runCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Whether the XML tool of the system takes the file as well formed.
inline bool xmllintAccepts(const std::string& path)
{
    return runCommand("xmllint --noout '" + path + "'") == 0;
}

} // namespace xmltest

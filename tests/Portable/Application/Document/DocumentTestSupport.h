#pragma once

// Shared parts of the document tests: a dialogs facade and a window state
// that record what they are told, real contraptions made by class name, the
// system's xmllint and Python's xml.etree as peers, and scratch files.

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/Document/VLDocumentDialogs.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Interfaces/XmlPersistentState.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace documenttest {

// Everything the document said, in order: "load-error: <text>",
// "save-error: <text>", "parse-messages: <count>", "old-format", "sspat",
// "process-events".
class RecordingDialogs : public VLDocumentDialogs
{
public:
    void warnOldFileFormat() override { said.push_back("old-format"); }
    void warnSSpatChanged() override { said.push_back("sspat"); }
    void showLoadError(const std::string& text) override { said.push_back("load-error: " + text); }
    void showSaveError(const std::string& text) override { said.push_back("save-error: " + text); }
    void showParseMessages(const VLParseMessageList& messages) override
    {
        said.push_back("parse-messages: " + std::to_string(messages.size()));
        for (const auto& message : messages)
            messageTexts.push_back(message->text());
    }
    void processEvents() override { said.push_back("process-events"); }

    // What was said apart from the events the reset lets through.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const std::string& line : said)
            if (line != "process-events")
                result.push_back(line);
        return result;
    }

    std::vector<std::string> said;
    std::vector<std::string> messageTexts;
};

// A window's state as the GUI keeps it in the document: shown or not and
// where. Counts its resets; tells its listener when the test changes it.
class TestWindowState : public XmlPersistentState
{
public:
    explicit TestWindowState(const char* elementName) : elementName_(elementName) {}

    void setChangeListener(XmlPersistentStateChangeListener* listener) override { listener_ = listener; }
    void clearChangeListener() override { listener_ = nullptr; }
    void resetToDefault() override
    {
        ++resets;
        visible = false;
        left = 10;
        top = 20;
        text.clear();
    }
    const char* elementName() const override { return elementName_; }
    void readXml(const InstancePtr<DOM::Element>& element) override
    {
        ++reads;
        readElement = static_cast<bool>(element);
        visible = attributeAsBool(element, "visible", visible);
        left = attributeAsLong(element, "left", left);
        top = attributeAsLong(element, "top", top);
        if (element)
            text = elementText(element);
    }
    // With text (as the notes window keeps its notes) the element holds it.
    void writeXml(XmlWriter& writer) override
    {
        if (text.empty())
            writer.beginEmptyElement(elementName_);
        else
            writer.beginElement(elementName_);
        writer.boolAttribute("visible", visible);
        writer.longAttribute("left", left);
        writer.longAttribute("top", top);
        if (!text.empty())
            writer.textContent(text);
        writer.endElement();
    }
    void move(int32_t x, int32_t y)
    {
        left = x;
        top = y;
        if (listener_ != nullptr)
            listener_->stateChanged(*this);
    }

    bool visible = false;
    int32_t left = 10;
    int32_t top = 20;
    std::string text;
    int resets = 0;
    int reads = 0;
    bool readElement = false;
    XmlPersistentStateChangeListener* listener_ = nullptr;

private:
    const char* elementName_;
};

// A document to load into, with the dialogs and the notes and Metasurface
// window states that the GUI gives it.
struct DocumentToLoad
{
    DocumentToLoad()
    {
        document.setDocumentDialogs(&dialogs);
        document.setNotesViewState(&notes);
        document.setMetasurfaceViewState(&metasurfaceView);
    }

    RecordingDialogs dialogs;
    TestWindowState notes{"notes"};
    TestWindowState metasurfaceView{"metasurface-view"};
    VLDocument document;
};

// A new contraption of the class (its short name), made as the patcher
// makes it; null when the class is unknown.
inline SignalProcessor* addContraption(VLDocument& document, const std::string& className)
{
    const int32_t builder = findContraptionBuilderIndex(className);
    if (builder < 0)
        return nullptr;
    return document.patch().createContraption(builder);
}

inline int32_t propertyIndex(SignalProcessor& contraption, const char* name)
{
    Property* property = contraption.propertyTable().rep().findProperty(name);
    return property != nullptr ? property->index() : -1;
}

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

// The text with every "file://..." attribute value replaced by "file:…",
// so that texts written from different folders compare.
inline std::string withFileUrisSubstituted(const std::string& text)
{
    static const std::regex uri("=\"file://[^\"]*\"");
    return std::regex_replace(text, uri, "=\"file:...\"");
}

// Zero when xmllint finds the file well formed.
inline int xmllintStatus(const std::string& path)
{
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str());
}

// The root tag and its children's tags, one a line, as Python's xml.etree
// reads the file.
inline std::string sectionsByPython(const std::string& path)
{
    const std::string script =
        testsupport::testSourceFile("Portable/Application/Document", "document_sections.py");
    return testsupport::runPythonPeer("'" + script + "' '" + path + "'");
}

using testsupport::ScratchFolder;

inline PortableFilePath nativePath(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

} // namespace documenttest

/*
 * Carries clippings as XML text through a replaceable text transport. Writing builds the text in a
 * string stream between a begin and its matching end, and only the end hands it to the transport.
 * Reading starts with a has query, which fetches the text, checks its header and parses it into a
 * document; clippingElement then looks only at that cached document and fetches nothing. Starting
 * a new clipping drops the cache, so a has query must come before the next clippingElement.
 */
#include "Portable/Interfaces/VLClipboard.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <cstdio>
#include <sstream>

ClipboardTextTransport::~ClipboardTextTransport() = default;

namespace {

class InProcessTransport final : public ClipboardTextTransport
{
public:
    std::string text() override { return text_; }
    void setText(const std::string& text) override { text_ = text; }

private:
    std::string text_;
};

} // namespace

struct VLClipboard::Implementation
{
    InProcessTransport inProcess;
    ClipboardTextTransport* transport = &inProcess;
    uint32_t seed = 0;
    // Declared before writer, which refers to it, so that it is destroyed after it.
    std::unique_ptr<std::ostringstream> outputStream;
    std::unique_ptr<OStreamXmlWriter> writer;
    // The kind of the clipping being written, null between clippings.
    const char* writingKind = nullptr;
    std::string lastText;
    InstancePtr<DOM::Document> document;
    InstancePtr<DOM::Element> clippingElement;
    int32_t parseCount = 0;

    void release()
    {
        document = InstancePtr<DOM::Document>();
        clippingElement = InstancePtr<DOM::Element>();
        lastText.clear();
    }

    XmlWriter* begin(const char* kind)
    {
        VL_ASSERT_MSG(!outputStream && !writer, "outputStream_ == NULL");
        release();
        outputStream = std::make_unique<std::ostringstream>();
        *outputStream << "<!-- Velmora clipboard hwnd: 0 seed: " << seed << " -->\n";
        // The first clipping carries 0 in its header and leaves the seed at 1, so equal clippings
        // written in a row still differ as text.
        ++seed;
        writer = std::make_unique<OStreamXmlWriter>(*outputStream, false);
        writer->beginElement(kind);
        writingKind = kind;
        return writer.get();
    }

    void end(const char* kind)
    {
        VL_ASSERT_MSG(outputStream != nullptr, "outputStream_ != NULL");
        VL_ASSERT_MSG(writer != nullptr, "writer_ != NULL");
        // Compares addresses, not characters: begin and end must be passed the same constant.
        VL_ASSERT(writingKind == kind);
        writer->endElement();
        // The writer refers to the stream, so it is destroyed before the stream is read and freed.
        writer.reset();
        const std::string text = outputStream->str();
        outputStream.reset();
        writingKind = nullptr;
        transport->setText(text);
    }

    void refresh()
    {
        const std::string text = transport->text();
        if (text.empty()) {
            release();
            return;
        }
        unsigned long handle = 0;
        unsigned long headerSeed = 0;
        // Both numbers must be read: a header with hwnd 0 and seed 7 gives 2, while ordinary text
        // such as hello gives 0 and counts as no clipping. The values themselves are not used.
        if (std::sscanf(text.c_str(), "<!-- Velmora clipboard hwnd: %lu seed: %lu -->", &handle,
                        &headerSeed) != 2) {
            release();
            return;
        }
        // Unchanged text keeps the document already parsed. Text that failed to parse left no
        // document, so it is parsed again on the next query.
        if (document && text == lastText)
            return;
        release();
        lastText = text;
        ++parseCount;
        // The header is a comment of the XML, which the parser takes ahead of
        // the declaration: a clipping written by hand need not break the line
        // after it.
        const std::string_view xml(text);
        try {
            document = BasicDOMImplementation::instance()->createDocument(std::string(), std::string(),
                                                                          std::string());
            XmlParser::parseText(document, xml);
            if (!document->getDocumentElement())
                document = InstancePtr<DOM::Document>();
        } catch (const std::exception&) {
            // A half-built document is dropped, so malformed text reads as no clipping.
            document = InstancePtr<DOM::Document>();
        }
    }

    bool has(const char* kind)
    {
        refresh();
        if (!document)
            return false;
        const InstancePtr<DOM::Element> root = document->getDocumentElement();
        return root && root->getTagName() == kind;
    }
};

VLClipboard& VLClipboard::instance()
{
    static VLClipboard clipboard;
    return clipboard;
}

VLClipboard::VLClipboard() : implementation_(std::make_unique<Implementation>()) {}

VLClipboard::~VLClipboard() = default;

void VLClipboard::setTransport(ClipboardTextTransport* transport)
{
    implementation_->transport = transport != nullptr ? transport : &implementation_->inProcess;
    // The cached document came from the previous transport's text.
    implementation_->release();
}

bool VLClipboard::hasPatcherClipping()
{
    return implementation_->has(kPatcherClippingName);
}

bool VLClipboard::hasPresetClipping()
{
    return implementation_->has(kPresetClippingName);
}

bool VLClipboard::hasAutomationClipping()
{
    return implementation_->has(kAutomationClippingName);
}

InstancePtr<DOM::Element> VLClipboard::clippingElement()
{
    Implementation& d = *implementation_;
    if (!d.document)
        return InstancePtr<DOM::Element>();
    const InstancePtr<DOM::Element> root = d.document->getDocumentElement();
    // Cleared first, so that a root without child elements yields null and not the previous
    // result.
    d.clippingElement = InstancePtr<DOM::Element>();
    if (root)
        for (InstancePtr<DOM::Node> child = root->getFirstChild(); child; child = child->getNextSibling())
            if (child->getNodeType() == DOM::Node::ELEMENT_NODE) {
                // Text and comment nodes ahead of it have been skipped; later elements are
                // ignored.
                d.clippingElement = child.castToElement();
                break;
            }
    return d.clippingElement;
}

XmlWriter* VLClipboard::beginPatcherClipping()
{
    return implementation_->begin(kPatcherClippingName);
}

void VLClipboard::endPatcherClipping()
{
    implementation_->end(kPatcherClippingName);
}

XmlWriter* VLClipboard::beginPresetClipping()
{
    return implementation_->begin(kPresetClippingName);
}

void VLClipboard::endPresetClipping()
{
    implementation_->end(kPresetClippingName);
}

XmlWriter* VLClipboard::beginAutomationClipping()
{
    return implementation_->begin(kAutomationClippingName);
}

void VLClipboard::endAutomationClipping()
{
    implementation_->end(kAutomationClippingName);
}

uint32_t VLClipboard::seed() const
{
    return implementation_->seed;
}

int32_t VLClipboard::parseCount() const
{
    return implementation_->parseCount;
}

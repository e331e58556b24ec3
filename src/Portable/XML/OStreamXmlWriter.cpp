/*
 * Writes XML straight to the stream as the calls arrive, holding back only the end of each start
 * tag, since attributes may still follow it. The next call decides how that tag ends: with ">",
 * with "/>", or with a line feed for a child on its own line. Two parallel stacks record the open
 * elements and whether each holds text, and the flags startTagOpen_ and contentOnLine_ tell where
 * on the line the output stands. Attributes must come right after the begin call, before any
 * content or child.
 */
#include "Portable/XML/OStreamXmlWriter.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/XmlEscaping.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

class OStreamXmlWriterImpl
{
public:
    OStreamXmlWriterImpl(std::ostream& stream, bool indent) : stream_(stream), indent_(indent) {}

    void write(std::string_view bytes)
    {
        stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void writeTabs(std::size_t count)
    {
        static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        const std::size_t chunk = sizeof(tabs) - 1;
        // The loop leaves between 0 and chunk tabs for the last write, so a count of 0 writes
        // nothing and any depth works with the one fixed array.
        for (; count > chunk; count -= chunk)
            write(std::string_view(tabs, chunk));
        write(std::string_view(tabs, count));
    }

    void requireNotEmptyElement() const
    {
        VL_ASSERT_MSG(currentElemIsEmptyElem_ == false, "currentElemIsEmptyElem_ == false");
    }

    // The innermost open element holds text: no layout goes into it.
    bool insideText() const { return !holdsText_.empty() && holdsText_.back(); }

    // What precedes the "<" of a new start tag.
    void startTagPrefix()
    {
        // The parent is on top of the stacks here, as the new element is pushed only afterwards.
        // If its start tag is open, ">" and a line feed finish it; if it was closed by
        // closeStartTag, only the line feed is lacking. After a sibling's end tag or the
        // declaration the line is already fresh. A first child of the root thus gives "<a>", a
        // line feed, one tab and "<b".
        if (indent_ && !insideText()) {
            if (startTagOpen_)
                write(">\n");
            else if (contentOnLine_)
                write("\n");
            writeTabs(openElements_.size());
        } else if (startTagOpen_) {
            write(">");
        }
        write("<");
    }

    void attribute(const char* name, std::string_view valueText)
    {
        // The buffer is cleared before valueText is read, so valueText must not refer to scratch_.
        scratch_.clear();
        scratch_ += ' ';
        scratch_ += name;
        scratch_ += "=\"";
        scratch_ += valueText;
        scratch_ += '"';
        write(scratch_);
    }

    // Closes an open start tag so that content follows on the same line.
    void beginContent()
    {
        requireNotEmptyElement();
        // For later content in the same element the tag is already closed, and nothing is written.
        if (startTagOpen_) {
            write(">");
            contentOnLine_ = true;
            startTagOpen_ = false;
        }
    }

    // Text or number content: the element is written exactly from here on.
    void beginTextContent()
    {
        beginContent();
        // Outside the root element there is no entry to mark.
        if (!holdsText_.empty())
            holdsText_.back() = true;
    }

    std::ostream& stream_;
    // True from beginEmptyElement to its endElement. Such an element is never pushed on the
    // stacks, so their top is still its parent.
    bool currentElemIsEmptyElem_ = false;
    // "<name" is written but its ">" or "/>" is not; only in this state can attributes be added.
    bool startTagOpen_ = false;
    // Set when a start tag is closed without a line feed after it; an end tag that follows then
    // gets no tabs.
    bool contentOnLine_ = false;
    const bool indent_;
    // Holds the callers' pointers, not copies: each name must stay valid and unchanged until its
    // endElement, which writes it again. Grows and shrinks together with holdsText_.
    std::vector<const char*> openElements_;
    // For each open element, whether it has received text or number content.
    std::vector<bool> holdsText_;
    std::string scratch_;
};

OStreamXmlWriter::OStreamXmlWriter(std::ostream& stream, bool indent)
    : impl_(std::make_unique<OStreamXmlWriterImpl>(stream, indent))
{
    impl_->write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
}

OStreamXmlWriter::~OStreamXmlWriter() = default;

void OStreamXmlWriter::beginElement(const char* name)
{
    OStreamXmlWriterImpl& d = *impl_;
    d.requireNotEmptyElement();
    d.startTagPrefix();
    d.write(name);
    d.openElements_.push_back(name);
    d.holdsText_.push_back(false);
    d.startTagOpen_ = true;
    d.currentElemIsEmptyElem_ = false;
}

void OStreamXmlWriter::beginEmptyElement(const char* name)
{
    OStreamXmlWriterImpl& d = *impl_;
    d.requireNotEmptyElement();
    d.startTagPrefix();
    d.write(name);
    d.startTagOpen_ = true;
    d.currentElemIsEmptyElem_ = true;
    d.contentOnLine_ = false;
}

void OStreamXmlWriter::endElement()
{
    OStreamXmlWriterImpl& d = *impl_;
    if (d.startTagOpen_) {
        if (d.currentElemIsEmptyElem_) {
            // The top of holdsText_ is the parent here, which decides whether a line feed may
            // follow.
            d.write(d.indent_ && !d.insideText() ? "/>\n" : "/>");
        } else {
            d.write(">");
            // An element begun with beginElement and ended at once becomes "<a></a>", and this
            // keeps tabs out from between the two tags.
            d.contentOnLine_ = true;
        }
        d.startTagOpen_ = false;
    }
    if (d.currentElemIsEmptyElem_) {
        d.currentElemIsEmptyElem_ = false;
    } else {
        VL_ASSERT_MSG(d.openElements_.size() > 0, "openElements_.size() > 0");
        if (d.indent_ && !d.contentOnLine_ && !d.insideText())
            d.writeTabs(d.openElements_.size() - 1);
        d.write("</");
        d.write(d.openElements_.back());
        d.openElements_.pop_back();
        d.holdsText_.pop_back();
        // After the pop insideText speaks of the parent: the line feed would land in the parent's
        // content, not in the element just ended.
        d.write(d.indent_ && !d.insideText() ? ">\n" : ">");
    }
    d.contentOnLine_ = false;
}

void OStreamXmlWriter::stringAttribute(const char* name, const std::string& value)
{
    // A string of its own, as attribute clears scratch_ before it reads the value.
    std::string escaped;
    escaped.reserve(value.size());
    appendEscapedXmlAttribute(escaped, value);
    impl_->attribute(name, escaped);
}

void OStreamXmlWriter::doubleAttribute(const char* name, double value)
{
    VL_ASSERT(std::isfinite(value));
    impl_->attribute(name, doubleToString(value));
}

void OStreamXmlWriter::unsignedLongAttribute(const char* name, uint32_t value)
{
    impl_->attribute(name, unsignedLongToString(value));
}

void OStreamXmlWriter::longAttribute(const char* name, int32_t value)
{
    impl_->attribute(name, longToString(value));
}

void OStreamXmlWriter::boolAttribute(const char* name, bool value)
{
    impl_->attribute(name, value ? "1" : "0");
}

void OStreamXmlWriter::closeStartTag()
{
    // Does not mark the element as holding text, so children that follow still get lines of their
    // own.
    impl_->beginContent();
}

void OStreamXmlWriter::doubleContent(double value)
{
    VL_ASSERT(std::isfinite(value));
    impl_->beginTextContent();
    impl_->write(doubleToString(value));
}

void OStreamXmlWriter::unsignedLongContent(uint32_t value)
{
    impl_->beginTextContent();
    impl_->write(unsignedLongToString(value));
}

void OStreamXmlWriter::longContent(int32_t value)
{
    impl_->beginTextContent();
    impl_->write(longToString(value));
}

void OStreamXmlWriter::boolContent(bool value)
{
    impl_->beginTextContent();
    impl_->write(value ? "1" : "0");
}

void OStreamXmlWriter::base64Content(const void* data, std::size_t length)
{
    // Not beginTextContent: the element stays open to layout, so with indentation its end tag is
    // preceded by tabs.
    impl_->beginContent();
    impl_->write(binaryToBase64(data, length));
    // The base64 text ends with a line feed, so the end tag gets its own line.
    impl_->contentOnLine_ = false;
}

void OStreamXmlWriter::textContent(const std::string& text)
{
    impl_->beginTextContent();
    OStreamXmlWriterImpl& d = *impl_;
    d.scratch_.clear();
    appendEscapedXmlText(d.scratch_, text);
    d.write(d.scratch_);
}

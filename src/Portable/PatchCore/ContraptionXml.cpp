/*
 * Turns a contraption into its XML element and back. Both writers share the opening of the
 * element, then let the contraption add its own attributes while the start tag is open and its
 * content once it is closed; they differ only in the pair of contraption methods they call. The
 * reader passes the whole element to the contraption while the patch is locked.
 */
#include "Portable/PatchCore/ContraptionXml.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/XmlWriter.h"

namespace {

class PatchLockGuard
{
public:
    explicit PatchLockGuard(SignalProcessor& contraption) : contraption_(contraption)
    {
        contraption_.lockPatch();
    }
    ~PatchLockGuard() { contraption_.unlockPatch(); }

    PatchLockGuard(const PatchLockGuard&) = delete;
    PatchLockGuard& operator=(const PatchLockGuard&) = delete;

private:
    SignalProcessor& contraption_;
};

// Leaves the start tag open, so that the caller can still add attributes before closeStartTag.
void beginContraptionElement(SignalProcessor& contraption, XmlWriter& writer)
{
    writer.beginElement(SignalProcessor::tagName());
    writer.stringAttribute("class", contraption.typeName());
    writer.stringAttribute("name", contraption.name());
}

} // namespace

void readContraptionXml(SignalProcessor& contraption, const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare(SignalProcessor::tagName()) == 0,
                  "element->getNodeName().compare( \"contraption\" ) == 0");
    if (!element->hasChildNodes())
        return;
    // The destructor unlocks, so the patch is released even when readXmlContent throws.
    PatchLockGuard lock(contraption);
    contraption.readXmlContent(element);
}

void writeContraptionXml(SignalProcessor& contraption, XmlWriter& writer)
{
    beginContraptionElement(contraption, writer);
    contraption.writeXmlAttributes(writer);
    writer.closeStartTag();
    contraption.writeXmlContent(writer);
    writer.endElement();
}

void writeContraptionSelectionXml(SignalProcessor& contraption, XmlWriter& writer)
{
    beginContraptionElement(contraption, writer);
    contraption.writeSelectionXmlAttributes(writer);
    writer.closeStartTag();
    contraption.writeSelectionXmlContent(writer);
    writer.endElement();
}

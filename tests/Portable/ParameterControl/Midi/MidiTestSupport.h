#pragma once

#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/Dom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <sstream>
#include <string>
#include <vector>

namespace miditest {

// A parsed text; the document is kept so that its elements stay valid.
struct ParsedXml
{
    InstancePtr<DOM::Document> document;
    InstancePtr<DOM::Element> root;
};

inline ParsedXml parseXml(const std::string& text)
{
    ParsedXml parsed;
    parsed.document = BasicDOMImplementation::instance()->createDocument("", "", "");
    XmlParser::parseText(parsed.document, text);
    parsed.root = parsed.document->getDocumentElement();
    return parsed;
}

// What `write` writes through an unindented writer, without the declaration.
template <class Write>
std::string writtenXml(Write&& write)
{
    std::ostringstream stream;
    {
        OStreamXmlWriter writer(stream, false);
        write(static_cast<XmlWriter&>(writer));
    }
    const std::string text = stream.str();
    return text.substr(text.find('\n') + 1);
}

// ---- Properties with their descriptors ----

inline const ScalarPropertyTraits& levelTraits()
{
    static const ScalarPropertyTraits traits("Level", 0, 0.0, 1.0, &noUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& stepsTraits()
{
    static const ScalarPropertyTraits traits("Steps", 0, 0.0, 10.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& transposeTraits()
{
    static const ScalarPropertyTraits traits("Transpose", 0, -24.0, 24.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& shapeTraits()
{
    static const ScalarPropertyTraits traits("Shape", 0, 0.0, 3.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& bandTraits()
{
    static const ScalarPropertyTraits traits("Band", 0, 0.0, 1.0, &noUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& frequencyTraits()
{
    static const LogScale scale(20.0, 20000.0);
    static const ScalarPropertyTraits traits("Frequency", 0, 20.0, 20000.0, &frequencyUnit, &scale);
    return traits;
}
inline const ScalarPropertyTraits& snapshotTraits()
{
    static const ScalarPropertyTraits traits("Snapshot", 0, 1.0, 128.0, &intNoUnit, &linearScale);
    return traits;
}
inline const PropertyTraits& switchTraits()
{
    static const PropertyTraits traits("Switch");
    return traits;
}
inline const PropertyTraits& fireTraits()
{
    static const PropertyTraits traits("Fire", PropertyTraits::notPresettable);
    return traits;
}

// A property of the given class with its descriptor.
template <class P>
struct TestProperty : P
{
    explicit TestProperty(const PropertyTraits& traits) { this->setTraits(&traits); }
};

// A 7-bit value as the dispatcher widens it.
constexpr uint16_t widened(uint16_t v)
{
    return static_cast<uint16_t>(v | (v << 7));
}

// A consumer that keeps every (spec, value) the dispatcher hands it, to show
// what the dispatcher delivers and in which order.
class RecordingController final : public MidiController
{
public:
    struct Received
    {
        uint32_t spec;
        uint16_t value;
        int tag = 0; // which controller received it
        friend bool operator==(const Received&, const Received&) = default;
    };

    explicit RecordingController(MidiControllerDispatcher& dispatcher, std::vector<Received>* log = nullptr,
                                 int tag = 0)
        : MidiController(dispatcher, nullptr), log_(log ? log : &own_), tag_(tag)
    {
    }

    void handleValue(MidiMessageSpec spec, uint16_t value) override
    {
        log_->push_back({spec.value(), value, tag_});
    }
    void readXml(const InstancePtr<DOM::Element>&) override {}
    void writeXml(XmlWriter&) const override {}

    const std::vector<Received>& received() const { return *log_; }

private:
    std::vector<Received> own_;
    std::vector<Received>* log_;
    int tag_;
};

} // namespace miditest

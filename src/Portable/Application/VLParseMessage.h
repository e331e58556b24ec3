#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A problem met while a document was read, collected instead of stopping the
// read, and shown with the others once the read is done. GUI thread.
class VLParseMessage
{
public:
    enum Kind : int32_t
    {
        unknownContraptionType = 2,
        notAPatch = 3,
        droppedConnection = 4,
    };

    explicit VLParseMessage(int32_t kind) : kind_(kind) {}
    virtual ~VLParseMessage();

    VLParseMessage(const VLParseMessage&) = delete;
    VLParseMessage& operator=(const VLParseMessage&) = delete;

    int32_t kind() const { return kind_; }
    // The text shown to the user.
    virtual std::string text() const = 0;

private:
    int32_t kind_;
};

// A "contraption" element whose class has no builder, or names an endpoint
// the patch already holds.
class VLUnknownContraptionTypeParseMessage final : public VLParseMessage
{
public:
    explicit VLUnknownContraptionTypeParseMessage(std::string className);

    const std::string& className() const { return className_; }
    // "'" + class name + "' is not a valid contraption type."
    std::string text() const override;

private:
    std::string className_;
};

// The element given to the patch reader is not a "patch" element (a foreign
// document, or none at all): nothing of it was read.
class VLNotAPatchParseMessage final : public VLParseMessage
{
public:
    // elementName is empty when there was no element.
    explicit VLNotAPatchParseMessage(std::string elementName);

    const std::string& elementName() const { return elementName_; }
    // "'" + element name + "' is not a patch element; nothing was read.", or
    // "There is no patch element; nothing was read." without an element.
    std::string text() const override;

private:
    std::string elementName_;
};

// An "audio-connection" or "midi-connection" element that could not be made:
// an end names no contraption of the read, or a port that the contraption
// does not have. Both ends are named as the file names them, so that the user
// learns what the next save will no longer hold.
class VLDroppedConnectionParseMessage final : public VLParseMessage
{
public:
    enum class Reason
    {
        // The source, the destination, or both, are not among the
        // contraptions the read created.
        missingSource,
        missingDestination,
        missingBoth,
        outletOutOfRange,
        inletOutOfRange,
    };

    // The names and port texts as written in the element ("" when absent).
    VLDroppedConnectionParseMessage(bool midi, std::string from, std::string outlet, std::string to,
                                    std::string inlet, Reason reason);

    bool midi() const { return midi_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    Reason reason() const { return reason_; }
    // "The audio connection from 'F' outlet 2 to 'D' inlet 0 was dropped: "
    // followed by the reason: "there is no contraption 'D'.", "there are no
    // contraptions 'F' and 'D'.", "'F' has no audio outlet 2." or "'D' has no
    // audio inlet 0."; "MIDI" in place of "audio" for a MIDI connection, and
    // "?" for a port that is not given.
    std::string text() const override;

private:
    bool midi_;
    std::string from_;
    std::string outlet_;
    std::string to_;
    std::string inlet_;
    Reason reason_;
};

// The list a read appends its messages to; its owner shows them.
using VLParseMessageList = std::vector<std::unique_ptr<VLParseMessage>>;

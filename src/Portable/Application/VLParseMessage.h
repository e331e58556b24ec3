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

// The list a read appends its messages to; its owner shows them.
using VLParseMessageList = std::vector<std::unique_ptr<VLParseMessage>>;

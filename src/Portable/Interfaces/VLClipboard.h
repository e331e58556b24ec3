#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>

class XmlWriter;

// Moves text to and from the system clipboard. The GUI installs one over
// the toolkit's clipboard; until then the text stays inside the process.
class ClipboardTextTransport
{
public:
    virtual ~ClipboardTextTransport();
    // The clipboard's text (UTF-8); empty when it holds none.
    virtual std::string text() = 0;
    virtual void setText(const std::string& text) = 0;
};

// Copy and paste of patch selections, presets and automation as clipboard
// text: a one-line comment header, then an XML document whose root names the
// kind of clipping ("patcher-clipping", "preset-clipping",
// "automation-clipping") and holds what the caller wrote.
//
//   <!-- Velmora clipboard hwnd: 0 seed: N -->
//   <?xml version="1.0" encoding="UTF-8" ?>
//   <patcher-clipping>...</patcher-clipping>
//
// N counts this process's clippings from 0. The text is parsed again
// whenever it differs from the text parsed last (two instances of the
// program both count from 0, so the numbers alone say nothing); text
// without the header, or whose XML does not parse, is no clipping. Nothing
// read from the clipboard throws or asserts.
//
// Thread: the GUI thread.
class VLClipboard
{
public:
    // The process's clipboard, made on first use over an in-process
    // transport.
    static VLClipboard& instance();

    VLClipboard();
    ~VLClipboard();
    VLClipboard(const VLClipboard&) = delete;
    VLClipboard& operator=(const VLClipboard&) = delete;

    // Not owned; null returns to the in-process transport. Forgets the
    // parsed clipping.
    void setTransport(ClipboardTextTransport* transport);

    bool hasPatcherClipping();
    bool hasPresetClipping();
    bool hasAutomationClipping();
    // The first element child of the parsed clipping's root, or null. Does
    // not look at the clipboard again: ask one of the queries first.
    InstancePtr<DOM::Element> clippingElement();

    // Begin returns the writer inside the clipping's root element; the
    // caller writes its content and calls the matching end, which puts the
    // text on the clipboard. Clippings do not nest.
    XmlWriter* beginPatcherClipping();
    void endPatcherClipping();
    XmlWriter* beginPresetClipping();
    void endPresetClipping();
    XmlWriter* beginAutomationClipping();
    void endAutomationClipping();

    // The seed of the next clipping this process writes.
    uint32_t seed() const;
    // How many times clipboard text was parsed (to show the cache works).
    int32_t parseCount() const;

    static constexpr const char* kPatcherClippingName = "patcher-clipping";
    static constexpr const char* kPresetClippingName = "preset-clipping";
    static constexpr const char* kAutomationClippingName = "automation-clipping";

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

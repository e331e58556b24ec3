#pragma once

#include "Portable/Interfaces/VLClipboard.h"

#include <string>

// The system clipboard under the portable clipboard: moves the clipping
// text to and from the toolkit's main clipboard (not the selection) as
// UTF-8, so that other programs show it as written. The format, the seed
// and the parse cache stay with VLClipboard.
//
// Thread: the GUI thread, with the QApplication alive.
class VLQtClipboard final : public ClipboardTextTransport
{
public:
    // Makes the process's clipboard (VLClipboard::instance) use the
    // toolkit's from now on; a second call changes nothing.
    static void install();
    // Back to the in-process clipboard (before the QApplication goes).
    static void uninstall();

    std::string text() override;
    void setText(const std::string& text) override;
};

// A program that uses the system clipboard through VLQtClipboard, for the
// test that checks the clipboard with another program (xclip) on an X
// server of its own.
//
//   clipboard_peer copy   puts a patcher clipping on the clipboard, prints
//                         "copied" and serves it until it is terminated
//                         (at most 20 s);
//   clipboard_peer query  prints what the clipboard holds: the three
//                         queries as 0 or 1, then the clipping element's
//                         name or "null".

#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/XML/XmlWriter.h"
#include "Qt/VLQtClipboard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QApplication application(argc, argv);
    VLQtClipboard::install();
    VLClipboard& clipboard = VLClipboard::instance();
    int status = 0;
    if (std::strcmp(argv[1], "copy") == 0) {
        XmlWriter* writer = clipboard.beginPatcherClipping();
        writer->beginEmptyElement("patch-selection");
        writer->stringAttribute("note", "Grüße");
        writer->endElement();
        clipboard.endPatcherClipping();
        std::printf("copied\n");
        std::fflush(stdout);
        QTimer::singleShot(20000, &application, &QApplication::quit);
        status = application.exec();
    } else if (std::strcmp(argv[1], "query") == 0) {
        const bool patcher = clipboard.hasPatcherClipping();
        const bool preset = clipboard.hasPresetClipping();
        const bool automation = clipboard.hasAutomationClipping();
        const InstancePtr<DOM::Element> element = clipboard.clippingElement();
        std::printf("%d %d %d %s\n", patcher ? 1 : 0, preset ? 1 : 0, automation ? 1 : 0,
                    element ? element->getNodeName().c_str() : "null");
    } else {
        status = 2;
    }
    VLQtClipboard::uninstall();
    return status;
}

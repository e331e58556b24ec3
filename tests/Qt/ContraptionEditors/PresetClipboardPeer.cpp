// A program with the preset window of a test contraption on the system
// clipboard, for the tests that check the window's clippings with another
// program (xclip) and its table's row drags made by another (xdotool), on
// an X server of their own.
//
//   preset_clipboard_peer copy   stores preset 2 "Glass" (cutoff 7000),
//                                copies it from the window's table menu,
//                                prints "copied" and serves the clipping
//                                until it is terminated (at most 20 s);
//   preset_clipboard_peer paste  stores preset 1 "Mine", pastes whatever
//                                the clipboard holds at number 5 and prints
//                                whether the window offered the paste, the
//                                bank's count and each stored preset as
//                                "<number> <name> <cutoff>";
//   preset_clipboard_peer drag   stores presets 1 to 5 "P1" to "P5" (cutoff
//                                1000 n), prints the screen centres of the
//                                table's rows 2 and 5 ("row <number> X Y")
//                                and "ready", waits (at most 20 s) until a
//                                drag made by another program (xdotool) has
//                                rearranged the bank, and prints each stored
//                                preset as above.

#include "EditorTestSupport.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Qt/ContraptionEditors/ContraptionPresetsListModel.h"
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"
#include "Qt/VLQtClipboard.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace editortest;

int main(int argc, char** argv)
{
    const bool drag = argc == 2 && std::strcmp(argv[1], "drag") == 0;
    if (argc != 2 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "paste") != 0 && !drag))
        return 2;
    QApplication application(argc, argv);
    VLMessageBox::ScopedAnswerer answerer([](const VLMessageBox::Request&) { return QMessageBox::Ok; });
    VLQtClipboard::install();
    VLDocument* document = VLDocument::createSingleton();
    int status = 0;
    {
        auto* gadget = dynamic_cast<GadgetSP*>(
            document->patch().createContraption(Factory<SignalProcessor>::indexOf("Gadget")));
        if (gadget == nullptr) {
            std::printf("no gadget\n");
            return 1;
        }
        PresetBank& bank = gadget->presetBank();
        QWidget frame;
        frame.resize(300, 200);
        auto* window = new VLContraptionPresetWindow(gadget, &frame);
        window->panel()->pinButton()->setChecked(true);
        window->move(40, 40);
        window->show();
        QApplication::processEvents();
        if (drag) {
            for (int32_t number = 1; number <= 5; ++number) {
                gadget->cutoff_.setValue(1000.0 * number);
                bank.storePreset(number - 1);
                bank.setPresetName(number, "P" + std::to_string(number));
            }
            QApplication::processEvents();
            ContraptionPresetsTableView* table = window->table();
            for (int32_t number : {2, 5}) {
                const QRect cell = table->visualRect(table->model()->index(number - 1, 0));
                const QPoint centre = table->viewport()->mapToGlobal(cell.center());
                std::printf("row %d %d %d\n", number, centre.x(), centre.y());
            }
            std::printf("ready\n");
            std::fflush(stdout);
            // Done a little after the drop has changed the bank.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &application, [&] {
                if (bank.presetName(2) != "P2") {
                    poll.stop();
                    QTimer::singleShot(300, &application, &QApplication::quit);
                }
            });
            poll.start(100);
            QTimer::singleShot(20000, &application, &QApplication::quit);
            status = QApplication::exec();
            for (int32_t number = 1; number <= bank.presetCount(); ++number) {
                if (!bank.indexHasPreset(number))
                    continue;
                bank.recallPreset(number);
                std::printf("%d %s %g\n", number, bank.presetName(number).c_str(), gadget->cutoff_.value());
            }
        } else if (std::strcmp(argv[1], "copy") == 0) {
            gadget->cutoff_.setValue(7000.0);
            bank.storePreset(1);
            bank.setPresetName(2, "Glass");
            std::unique_ptr<QMenu>(window->buildTableMenu(2));
            QMetaObject::invokeMethod(window, "copyActionTriggered");
            std::printf("copied\n");
            std::fflush(stdout);
            QTimer::singleShot(20000, &application, &QApplication::quit);
            status = QApplication::exec();
        } else {
            gadget->cutoff_.setValue(1000.0);
            bank.storePreset(0);
            bank.setPresetName(1, "Mine");
            std::unique_ptr<QMenu>(window->buildTableMenu(5));
            std::printf("offered %d\n", window->canPaste() ? 1 : 0);
            QMetaObject::invokeMethod(window, "pasteActionTriggered");
            std::printf("count %d\n", bank.presetCount());
            for (int32_t number = 1; number <= bank.presetCount(); ++number) {
                if (!bank.indexHasPreset(number))
                    continue;
                bank.recallPreset(number);
                std::printf("%d %s %g\n", number, bank.presetName(number).c_str(), gadget->cutoff_.value());
            }
        }
    }
    VLDocument::deleteSingleton();
    VLQtClipboard::uninstall();
    return status;
}

// A program the desk's X11 test runs under Xvfb on the xcb platform: a pane
// as a top-level window with three editors, one of them far out on the
// canvas and scrolled into sight. It prints what the test checks: the X
// windows below the pane's own (xwininfo), whether any frame has a native
// window, and the colours the X server holds where the far editor's title
// bar should be and where the pane's title colour is expected.

#include "EditorDeskSupport.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <string>

using namespace editortest;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The test form's deliberate misfits are reported in boxes: answered at
    // once.
    VLMessageBox::ScopedAnswerer answerer([](const VLMessageBox::Request&) { return QMessageBox::Ok; });
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    VLDocument* document = VLDocument::createSingleton();
    int status = 0;
    {
        VLContraptionEditorsPane pane;
        pane.resize(800, 600);
        pane.show();
        if (!QTest::qWaitForWindowExposed(&pane)) {
            std::printf("pane not exposed\n");
            return 1;
        }
        auto openOne = [&](const char* type) {
            SignalProcessor* made =
                document->patch().createContraption(Factory<SignalProcessor>::indexOf(type));
            ContraptionView* view = document->contraptionViews().viewOf(made);
            pane.openContraptionEditor(view, true);
            VLContraptionEditorFrame* frame = pane.findContraptionEditorFrame(view);
            frame->contentWidget()->setFixedSize(200, 100);
            QApplication::processEvents();
            return frame;
        };
        openOne("Gadget");
        openOne("Gizmo");
        VLContraptionEditorFrame* far = openOne("Gadget");
        ContraptionView* farView = far->contraptionView();
        far->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        farView->setEditorPosition(8'000'000, 50);
        pane.openContraptionEditor(farView, true);
        far = pane.findContraptionEditorFrame(farView);
        far->contentWidget()->setFixedSize(200, 100);
        QApplication::processEvents();
        pane.ensureEditorVisible(far);
        QTest::qWait(300);

        int nativeFrames = 0;
        int frames = 0;
        for (QObject* child : pane.canvas()->children()) {
            if (auto* frame = qobject_cast<VLContraptionEditorFrame*>(child)) {
                ++frames;
                if (frame->internalWinId() != 0 || frame->testAttribute(Qt::WA_NativeWindow))
                    ++nativeFrames;
            }
        }
        std::printf("frames: %d\nnative frames: %d\n", frames, nativeFrames);
        std::printf("canvas native: %d\n", pane.canvas()->internalWinId() != 0 ? 1 : 0);
        std::printf("far frame x: %d scroll: %d\n", far->x(), pane.horizontalScrollBar()->value());

        const std::string tree =
            testsupport::commandOutput("xwininfo -tree -id " + std::to_string(pane.winId()) + " 2>&1");
        std::printf("tree:\n%s\n", tree.c_str());

        const QPoint inTitle = far->mapTo(
            &pane, QPoint(far->helpButton()->x() - 10, far->helpButton()->geometry().center().y()));
        const QImage screen = pane.screen()->grabWindow(pane.winId()).toImage();
        const QColor shown = screen.pixelColor(inTitle);
        const QColor expected = appearanceColoursForWidget(far)->colour("EditorTitleBar");
        std::printf("far title: %s expected: %s\n", qPrintable(shown.name()), qPrintable(expected.name()));
        std::fflush(stdout);
        far->closeAll();
        QApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VLDocument::deleteSingleton();
    return status;
}

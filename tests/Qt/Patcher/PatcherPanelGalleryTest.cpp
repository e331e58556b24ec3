// Pictures people look at: the patcher panel with its palette docked,
// floating open and collapsed, its three menus, and the palette's drag
// picture, in both colour schemes, written to gallery/patcher-panel/ in the
// build folder. Each picture is checked to hold what it shows.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/ContraptionTreeWidget.h"
#include "Qt/Patcher/PatcherWidget.h"
#include "Qt/Patcher/VLPatcherPanel.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ManualWidgetClock.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFont>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace patchertest {
namespace {

// Builds a small patch of a generator wired to an output, once for each colour scheme, and walks
// one panel through its appearances, saving a picture at each stop. The order matters: the palette
// goes from docked to collapsed to floating and back to docked before the menus open, and each
// menu is prepared for a selection before it pops up. Event processing between a change and its
// picture lets the widgets catch up. The application font and the settings folder are shared by
// the whole process, so they are set before the first panel exists and put back after the last.
TEST(PatcherPanelGallery, DockedFloatingCollapsedMenusAndDragPicture)
{
    testsupport::ScratchFolder settings("panel-gallery-settings");
    Win32Registry::setSettingsFolder(settings.path());
    const QFont previousFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/patcher-panel");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(schemeName(scheme));
        // Document, clock and actions are declared before the panel that is given them, so they
        // are destroyed after it.
        VLDocument document;
        ManualWidgetClock clock;
        QAction info;
        QAction activity;
        VLPatcherPanel panel(document, &info, &activity, clock);
        panel.resize(760, 420);
        // The position applies to the view of the next contraption created, so it is set anew
        // before each one.
        document.contraptionViews().setNewViewPosition(60, 40);
        SignalProcessor* generator = document.patch().createContraption(builder("TestGen"));
        document.contraptionViews().setNewViewPosition(60, 120);
        SignalProcessor* output = document.patch().createContraption(builder("SoundOut"));
        // The patch's only connection, picked up again below for the connection menu.
        document.patch().connectAudio(generator, 0, output, 0);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QApplication::setActiveWindow(&panel);
        QApplication::processEvents();

        auto save = [&](QWidget* widget, const QString& name) {
            const QImage image = widget->grab().toImage();
            EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + suffix)) << name.toStdString();
            // An image that saves well can still be blank; asking for more than four colours
            // catches a widget that drew little or nothing.
            EXPECT_GT(colourCount(image, 1), 4) << name.toStdString();
            return image;
        };
        save(&panel, QStringLiteral("docked"));
        EXPECT_TRUE(panel.paletteContainer()->isVisible());

        // Unpinning leaves a strip 5 wide at the edge, and opening it must make the same floating
        // panel wider than that.
        panel.pinButton()->setChecked(false);
        QApplication::processEvents();
        save(&panel, QStringLiteral("collapsed"));
        EXPECT_EQ(panel.floatingPanel()->width(), 5);
        panel.openCollapsedPalette();
        QApplication::processEvents();
        save(&panel, QStringLiteral("floating"));
        EXPECT_GT(panel.floatingPanel()->width(), 5);
        panel.pinButton()->setChecked(true);

        // The menus, each grabbed while it is up.
        const std::pair<QMenu*, const char*> menus[] = {{panel.objectContextMenu(), "node-menu"},
                                                        {panel.noObjectContextMenu(), "background-menu"}};
        // The node menu acts on a node, so the generator is selected and the panel told of it
        // before the menu is shown.
        document.patcherSelection().selectContraption(document.contraptionViews().viewOf(generator));
        panel.enableForNode(static_cast<PatcherNode*>(document.contraptionViews().viewOf(generator)->patcherNode())
                                ->nodeRef(),
                            QPointF(70, 45));
        for (const auto& [menu, name] : menus) {
            // Unlike exec, popup returns at once, which leaves the test free to grab the menu
            // while it is open.
            menu->popup(panel.mapToGlobal(QPoint(200, 100)));
            QApplication::processEvents();
            save(menu, QString::fromLatin1(name));
            menu->close();
        }
        // The generator is still selected from the node menu; clearing it leaves the connection as
        // the only thing selected.
        document.patcherSelection().deselectAll();
        document.patcherSelection().selectAudioConnection(document.patch().graph().audioConnections().front());
        panel.enableForConnection(QPointF(70, 100));
        // Nodes and connections share this menu, and enableForConnection has just set it up for
        // the second use, hence a picture of its own.
        panel.objectContextMenu()->popup(panel.mapToGlobal(QPoint(200, 100)));
        QApplication::processEvents();
        save(panel.objectContextMenu(), QStringLiteral("connection-menu"));
        panel.objectContextMenu()->close();

        // The drag picture is a pixmap and not a widget, so it cannot go through save and repeats
        // its two checks here.
        const ContraptionTreeWidget::DragPicture picture =
            panel.palette()->dragPicture(NewContraptionSpec{"TestGen2", 0, 1, 0, 0});
        EXPECT_TRUE(picture.pixmap.save(folder + QStringLiteral("/drag-picture") + suffix));
        EXPECT_GT(colourCount(picture.pixmap.toImage(), 1), 4);
    }
    QApplication::setFont(previousFont);
    Win32Registry::setSettingsFolder(std::string());
}

} // namespace
} // namespace patchertest

/*
 * Renders live widgets and small icon images into PNG files. One command drives two helpers in a
 * fixed order: editor frames, tool bars, visible top-level windows, then icons. The command builds
 * each path from a relative folder prefix and a window title, while the helpers add the file
 * extension or the icon's own file name. A wait cursor covers the whole run.
 */
#include "Qt/MainWindow/DebugScreenshots.h"

#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolBar>

void saveWidgetScreenshot(QWidget* widget, const QString& name)
{
    QPixmap picture(widget->size());
    picture.fill(QColor(255, 255, 255));
    // DrawWindowBackground is left out, so the white fill shows wherever the widget and its
    // children paint nothing. IgnoreMask renders the full rectangle even if the widget has a mask.
    widget->render(&picture, QPoint(0, 0), QRegion(widget->rect()),
                   QWidget::RenderFlags(QWidget::DrawChildren | QWidget::IgnoreMask));
    picture.save(name + QStringLiteral(".png"), "PNG");
}

void exportIconImages(const QString& prefix, const QString& folder)
{
    // Comes before the listing because the default folder is a Qt resource path.
    initialiseImageResources();
    const QDir images(folder);
    for (const QString& entry : images.entryList(QDir::NoFilter, QDir::Unsorted)) {
        QImage icon(images.filePath(entry));
        // A file that cannot be read as an image loads as null and is skipped. Both sides must be
        // below the limit: 49 x 49 is taken, 50 x 16 is not.
        if (icon.isNull() || icon.width() >= 50 || icon.height() >= 50)
            continue;
        // A palette image would have its colour indices inverted, not its
        // colours.
        if (isGreyImage(icon)) {
            icon = icon.convertToFormat(QImage::Format_ARGB32);
            icon.invertPixels();
        }

        // Six extra pixels leave three on each side: a 16 x 16 icon gets a 22 x 22 canvas and sits
        // at (3, 3).
        QImage canvas(icon.width() + 6, icon.height() + 6, QImage::Format_ARGB32);
        canvas.fill(QColor(255, 255, 255, 0));
        {
            // The inner block ends the painter before the canvas is saved.
            QPainter painter(&canvas);
            painter.drawImage(QPoint(3, 3), icon);
        }
        canvas.save(prefix + QStringLiteral("icon_") + entry, "PNG");

        {
            // Paints over the first picture without clearing it, as the opaque button covers the
            // earlier icon.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(220, 220, 220));
            painter.setPen(QColor(110, 110, 110));
            // The half-pixel offset centres the one-pixel outline on the outermost pixels: on a
            // 22-pixel canvas it runs from 0.5 to 21.5.
            painter.drawRoundedRect(QRectF(0.5, 0.5, canvas.width() - 1, canvas.height() - 1), 3, 3);
            painter.drawImage(QPoint(3, 3), icon);
        }
        canvas.save(prefix + QStringLiteral("button_") + entry, "PNG");
    }
}

namespace {

// Titles come from documents (contraption names) and so may hold a slash; the
// picture must still land in the folder, so the name is one file name.
QString fileNamePart(QString title)
{
    return title.replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace

void captureScreenshots(QMainWindow* window, MainWindowActions& actions)
{
    const QString prefix = QStringLiteral("auto_screenshots/");
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // The open editors are the frames on the editors pane's canvas.
    if (auto* pane = qobject_cast<QScrollArea*>(window->centralWidget())) {
        const QObjectList canvases = pane->viewport()->children();
        if (!canvases.isEmpty()) {
            for (QObject* child : canvases.first()->children()) {
                auto* frame = qobject_cast<QWidget*>(child);
                QString title;
                // The frame is recognised by class name and its title fetched through the
                // meta-object system, so titleText must stay invokable by that name. When the call
                // fails, the child is skipped.
                if (frame == nullptr || !frame->inherits("VLContraptionEditorFrame") ||
                    !QMetaObject::invokeMethod(frame, "titleText", Q_RETURN_ARG(QString, title)))
                    continue;
                saveWidgetScreenshot(frame, prefix + fileNamePart(title) + QStringLiteral("_editor"));
            }
        }
    }
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        saveWidgetScreenshot(bar, prefix + fileNamePart(bar->windowTitle().toLower()) +
                                      QStringLiteral("_toolbar"));

    // Checked before the top-level windows are gathered below, and left checked afterwards.
    for (QAction* action : {actions.viewNotes, actions.viewDocumentSwitcher, actions.viewMetasurface,
                            actions.viewParameterControl})
        action->setChecked(true);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isHidden())
            saveWidgetScreenshot(top, prefix + fileNamePart(top->windowTitle()));
    }
    exportIconImages(prefix);
    QApplication::restoreOverrideCursor();
}

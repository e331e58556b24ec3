#pragma once

#include <QtCore/QString>

class MainWindowActions;
class QMainWindow;
class QWidget;

// A developer's command for the documentation: pictures of the open
// contraption editors, the main window's tool bars and every visible
// top-level window, and every small icon of the resources as a bare icon and
// as a button, written as PNG files below "auto_screenshots/" in the current
// folder (which must exist; a picture that cannot be written is simply
// missing). GUI thread only.

void captureScreenshots(QMainWindow* window, MainWindowActions& actions);

// The widget and its children on opaque white, as name + ".png".
void saveWidgetScreenshot(QWidget* widget, const QString& name);

// Every image of the folder smaller than 50 x 50: a grey one inverted, drawn
// with a 3-pixel transparent margin as prefix + "icon_" + its file name, and
// over a rounded grey button as prefix + "button_" + its file name.
void exportIconImages(const QString& prefix, const QString& folder = QStringLiteral(":/images/"));

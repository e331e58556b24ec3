#pragma once

class QWidget;

// The program's main window (a window of the class "VLMainWindow"): the
// first such ancestor of widget, else the first such top-level widget of the
// application. That there is none is a programming error (asserted). GUI
// thread.
QWidget* VLQtFindVLMainWindow(const QWidget* widget);

// As VLQtFindVLMainWindow, but null when there is no main window (a widget
// shown on its own).
QWidget* VLQtFindVLMainWindowIfAny(const QWidget* widget);

// The peer of the first-paint benchmark: the least a Qt Widgets program does
// to show a main window, placed as the program places its own (the screen's
// available size, maximised) so that both paint the same area. Its caption
// and content give the benchmark a window to find and pixels to check.

#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QStatusBar>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Untitled"));
    window.setCentralWidget(new QLabel(QStringLiteral("Untitled"), &window));
    window.statusBar()->showMessage(QStringLiteral("Ready"));
    if (QScreen* display = window.screen())
        window.setGeometry(display->availableGeometry());
    window.showMaximized();
    return QApplication::exec();
}

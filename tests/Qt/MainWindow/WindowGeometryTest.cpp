// The window placement helpers: the screen a stored rectangle belongs to,
// the exact bytes handed to the toolkit, and a capture and restore round trip
// of a real window offscreen (the program's end-to-end test does the same
// under Xvfb, measured with xwininfo).
#include "Qt/PersistentWindowGeometry.h"

#include <QtCore/QDataStream>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(WindowGeometry, TheScreenIsTheOneWithTheLongestOverlapDiagonal)
{
    // Two screens side by side and a third below the first.
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 1000, 800), QRect(0, 800, 1000, 800)};
    struct Case
    {
        const char* what;
        QRect rect;
        int primary;
        int chosen;
    };
    const Case cases[] = {
        {"inside the second", QRect(1100, 100, 300, 300), 0, 1},
        {"mostly on the second", QRect(900, 100, 400, 300), 0, 1},
        {"mostly on the first", QRect(700, 100, 400, 300), 1, 0},
        // 200 x 100 on each side: equal diagonals keep the lower number.
        {"a tie", QRect(900, 100, 200, 100), 1, 0},
        {"on no screen", QRect(5000, 5000, 100, 100), 1, 1},
        {"on no screen, primary 2", QRect(-900, -900, 100, 100), 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseScreenForRect(screens, c.primary, c.rect), c.chosen) << c.what;

    // The diagonal, not the area: 300 x 20 on a screen lower at the right
    // (diagonal 300.7, area 6000) beats 150 x 150 (diagonal 212, area 22500).
    const QList<QRect> staggered = {QRect(0, 0, 1000, 800), QRect(1000, 780, 1000, 800)};
    EXPECT_EQ(chooseScreenForRect(staggered, 0, QRect(850, 650, 450, 150)), 1);
}

TEST(WindowGeometry, TheSavedGeometryBytesAreTheToolkitsLayoutOnePointZero)
{
    const QByteArray bytes = savedGeometryBytes(QRect(QPoint(10, 20), QPoint(809, 619)),
                                                QRect(QPoint(11, 45), QPoint(808, 618)), 1, true);
    const unsigned char expected[] = {
        0x01, 0xD9, 0xD0, 0xCB, // magic
        0x00, 0x01, 0x00, 0x00, // version 1.0
        0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0x03, 0x29, 0, 0, 0x02, 0x6B, // frame: 10, 20, 809, 619
        0, 0, 0, 11, 0, 0, 0, 45, 0, 0, 0x03, 0x28, 0, 0, 0x02, 0x6A, // normal: 11, 45, 808, 618
        0, 0, 0, 1,                                                   // screen
        2, 0,                                                         // maximised, not full screen
    };
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
    const QByteArray normal = savedGeometryBytes(QRect(0, 0, 1, 1), QRect(0, 0, 1, 1), 0, false);
    EXPECT_EQ(normal.at(normal.size() - 2), 0);
}

TEST(WindowGeometry, ACapturedPlacementComesBack)
{
    struct Case
    {
        QRect placed;
        bool maximised;
    };
    for (const Case& c : {Case{QRect(30, 40, 400, 300), false}, Case{QRect(100, 60, 350, 280), true}}) {
        SCOPED_TRACE(c.maximised);
        QWidget first;
        first.setGeometry(c.placed);
        first.show();
        if (c.maximised)
            first.showMaximized();
        QApplication::processEvents();
        const WindowGeometry captured = captureWindowGeometry(&first);
        EXPECT_EQ(captured.maximized, c.maximised);
        // The frame, also for a maximised window: the one it returns to.
        const QRect frame = first.frameGeometry();
        const QRect normal = first.normalGeometry();
        if (!c.maximised) {
            EXPECT_EQ(captured.rect, frame);
        } else {
            // The frame's borders around the normal client rectangle.
            const QMargins border(first.geometry().left() - first.frameGeometry().left(),
                                  first.geometry().top() - first.frameGeometry().top(),
                                  first.frameGeometry().right() - first.geometry().right(),
                                  first.frameGeometry().bottom() - first.geometry().bottom());
            EXPECT_EQ(captured.rect, normal.marginsAdded(border));
        }

        // A shown window knows its frame, so the client size comes back too.
        QWidget second;
        second.setGeometry(500, 400, 100, 100);
        second.show();
        QApplication::processEvents();
        restoreWindowGeometry(&second, captured);
        QApplication::processEvents();
        EXPECT_EQ(second.isMaximized(), c.maximised);
        EXPECT_EQ(second.normalGeometry(), normal);
        if (!c.maximised) {
            EXPECT_EQ(second.frameGeometry(), frame);
        }
    }
}

// A hand-edited settings file or document may hold any size: a window of
// the stored size would take gigabytes of backing store on every repaint.
// The size is cut to the desktop's, the corner kept; a placement that fits
// is untouched. The windows stay hidden, so that a failure costs no paint.
TEST(WindowGeometry, AStoredPlacementLargerThanTheDesktopIsCutToItsSize)
{
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(desktop.width(), 32767);
    constexpr int huge = std::numeric_limits<int>::max();
    struct Case
    {
        QRect stored;
        bool maximised;
        QSize expected;
    };
    for (const Case& c : {
             Case{QRect(QPoint(0, 0), QPoint(huge - 1, huge - 1)), false, desktop.size()},
             Case{QRect(20, 30, 32767, 32767), false, desktop.size()},
             Case{QRect(20, 30, desktop.width() + 1, 100), false, QSize(desktop.width(), 100)},
             Case{QRect(QPoint(std::numeric_limits<int>::min(), 0), QPoint(-2, huge - 1)), true,
                  desktop.size()},
             Case{QRect(10, 10, 200, 150), false, QSize(200, 150)},
         }) {
        SCOPED_TRACE(c.stored.width());
        QWidget window;
        restoreWindowGeometry(&window, WindowGeometry{c.stored, c.maximised});
        EXPECT_EQ(window.normalGeometry().size(), c.expected);
        if (!c.maximised) {
            EXPECT_EQ(window.geometry().size(), c.expected);
        }
    }
}

} // namespace

// Run on an X server of its own (xvfb-run) by the fine-drag test: drags a
// point of the test lane with Ctrl held, the real X pointer driven by
// xdotool, and asks xdotool where the pointer is after each move. Prints one
// line per move, "ok" or what differs, and exits non-zero when any differs.

#include "TimelineTestLane.h"

#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

bool xdotool(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return false;
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    return true;
}

// The pointer as the X server has it.
QPoint pointerLocation()
{
    QByteArray text;
    if (!xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &text))
        return QPoint(-1, -1);
    QPoint p(-1, -1);
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("X="))
            p.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            p.setY(line.mid(2).toInt());
    }
    return p;
}

QString number(int n)
{
    return QString::number(n);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    using namespace timelinetest;
    LaneFixture fixture;
    TestLane& lane = fixture.lane();
    lane.setDragLimits(2);
    lane.setSnappingOn(false);
    fixture.setPoints({{0.0, 0.2}, {400.0, 0.5}, {800.0, 0.4}});
    lane.move(40, 30);
    lane.raise();
    lane.activateWindow();
    QTest::qWait(200);

    const QPoint start = fixture.at(400.0, 0.5);
    const QPoint global = lane.mapToGlobal(start);
    int failures = 0;
    xdotool({QStringLiteral("mousemove"), number(global.x()), number(global.y())});
    if (!QTest::qWaitFor([&] { return lane.currentDelegate()->part() == ITEM_HANDLE_PART; }, 5000)) {
        std::printf("the handle under the pointer is not hovered\n");
        return 1;
    }
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    if (!QTest::qWaitFor([&] { return lane.isCapturedManipulating(); }, 5000)) {
        std::printf("the press did not start a drag\n");
        return 1;
    }
    double previous = 400.0;
    for (int step = 1; step <= 4; ++step) {
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("20"),
                 QStringLiteral("0")});
        if (!QTest::qWaitFor([&] { return fixture.points().at(1).time != previous; }, 5000))
            std::printf("step %d: the point did not move\n", step);
        QTest::qWait(100); // the warp's own motion event
        const double time = fixture.points().at(1).time;
        // A tenth of 20 pixels at 2.5 clocks a pixel.
        const bool tenth = std::abs(time - previous - 5.0) < 1e-6;
        const QPoint item = lane.mapToGlobal(QPoint(static_cast<int>(std::floor(lane.timeToX(time))), start.y()));
        const QPoint pointer = pointerLocation();
        if (tenth && pointer == item) {
            std::printf("ok %d\n", step);
        } else {
            ++failures;
            std::printf("step %d: time %.4f after %.4f, pointer (%d, %d), item (%d, %d)\n", step, time, previous,
                        pointer.x(), pointer.y(), item.x(), item.y());
        }
        previous = time;
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    if (!QTest::qWaitFor([&] { return !lane.isCapturedManipulating(); }, 5000)) {
        std::printf("the release did not end the drag\n");
        ++failures;
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

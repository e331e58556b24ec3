// The Metasurface plane while the engine blends: 64 snapshots of a test
// generator on a jittered 8 x 8 grid, the plane 1024 x 768 (offscreen), the
// program's engine on a private JACK server (64-frame periods, dummy
// backend), the cursor dragged along a circle at 120 moves a second for 10 s.
// Prints the GUI thread's CPU time per second of dragging (budget 150 ms),
// paints per second (target 25 or more), the longest gap between paints
// (60 ms or less) and JACK's xruns (0), beside a floor measured in the same
// run: a bare widget painting the same cached image and 64 labelled dots at
// that rate. A point drag (20-pixel cells) is a second figure.
//
// The xruns have a floor of their own: on a virtual machine the dummy
// backend misses periods with no client at all. So the same server's xruns
// are also counted for 10 s with the engine stopped (jackd alone) and
// printed beside each drag's. jackd runs on every CPU the machine allows,
// not on the core the bench is pinned to (where it would count the GUI
// thread's work as its xruns), and with real-time scheduling when the
// system grants it; the report says which.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/PlacedDocumentSnapshotReference.h"
#include "Qt/Metasurface/MetasurfaceInterpolatorWidget.h"
#include "Qt/Metasurface/MetasurfaceWindow.h"
#include "Support/BenchJackServer.h"
#include "Support/CpuClock.h"
#include "Support/WidgetBenchApplication.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

// Paint times of one widget, seen before its own paint handling.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget* widget) { widget->installEventFilter(this); }
    void start()
    {
        elapsed_.start();
        paints_ = 0;
        last_ = 0;
        longestGap_ = 0;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 now = elapsed_.elapsed();
            longestGap_ = std::max(longestGap_, now - last_);
            last_ = now;
            ++paints_;
        }
        return false;
    }
    int paints_ = 0;
    qint64 last_ = 0;
    qint64 longestGap_ = 0;
    QElapsedTimer elapsed_;
};

// The floor: the cached image and 64 labelled dots, nothing computed.
class BarePlane : public QWidget
{
public:
    BarePlane(const QImage& image, std::vector<QPointF> dots) : image_(image), dots_(std::move(dots))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawImage(0, 0, image_);
        const QFontMetricsF metrics(painter.font());
        int n = 0;
        for (const QPointF& p : dots_) {
            const QString name = QStringLiteral("Snapshot %1").arg(++n);
            const QRectF box(p.x() - 8, p.y() - 10, metrics.horizontalAdvance(name) + 19,
                             metrics.height() + 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 50));
            painter.drawRoundedRect(box, 5, 5, Qt::RelativeSize);
            painter.setPen(QColor(255, 255, 255, 127));
            painter.drawText(box.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, name);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 64));
            painter.drawEllipse(p, 5.0, 5.0);
            painter.setBrush(QColor(200, 120, 90));
            painter.drawEllipse(p, 2.5, 2.5);
        }
    }

private:
    QImage image_;
    std::vector<QPointF> dots_;
};

// Blocked in the event loop for ms milliseconds.
void waitInEventLoop(qint64 ms)
{
    QEventLoop wait;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
}

struct Figures
{
    double cpuMsPerSecond = 0;
    double paintsPerSecond = 0;
    qint64 longestGapMs = 0;
};

// Moves at 120 a second for seconds along path (t in [0, 1) to a pixel),
// each move sent to the widget and the event loop run until the next.
Figures drive(QWidget& widget, PaintClock& clock, double seconds, const std::function<QPoint(double)>& path,
              bool press, const std::function<void()>& afterMove = nullptr)
{
    if (press)
        QCoreApplication::sendEvent(&widget,
                                    std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, path(0),
                                                                  widget.mapToGlobal(path(0)), Qt::LeftButton,
                                                                  Qt::LeftButton, Qt::NoModifier)
                                        .get());
    QCoreApplication::processEvents();
    clock.start();
    const double cpu0 = cpuclock::threadSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    const int moves = static_cast<int>(seconds * 120);
    for (int i = 1; i <= moves; ++i) {
        const QPoint p = path(static_cast<double>(i) / moves);
        QMouseEvent move(QEvent::MouseMove, p, widget.mapToGlobal(p), Qt::NoButton,
                         press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &move);
        if (afterMove)
            afterMove();
        // Blocked in the event loop until the next move is due, as the
        // program waits for input: a loop polling every half millisecond
        // cost the GUI thread some 50 ms a second by itself, counted in the
        // plane's figure and the floor's alike.
        const qint64 left = static_cast<qint64>(i * 1000.0 / 120.0) - elapsed.elapsed();
        if (left > 0)
            waitInEventLoop(left);
        else
            QCoreApplication::processEvents();
    }
    const double cpu = cpuclock::threadSeconds() - cpu0;
    const double wall = elapsed.elapsed() / 1000.0;
    if (press)
        QCoreApplication::sendEvent(&widget,
                                    std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, path(1),
                                                                  widget.mapToGlobal(path(1)), Qt::LeftButton,
                                                                  Qt::NoButton, Qt::NoModifier)
                                        .get());
    return {cpu * 1000.0 / wall, clock.paints_ / wall,
            std::max(clock.longestGap_, clock.elapsed_.elapsed() - clock.last_)};
}

void report(const char* what, const Figures& f)
{
    std::printf(
        "%-34s GUI CPU %6.1f ms/s (budget 150)   paints %5.1f /s (target >= 25)   longest gap %4lld ms "
        "(<= 60)\n",
        what, f.cpuMsPerSecond, f.paintsPerSecond, static_cast<long long>(f.longestGapMs));
}

std::atomic<int> xruns{0};

int countXrun(void*)
{
    xruns.fetch_add(1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);
    benchjack::Server server(48000, 64);
    if (const std::string failure = server.start(); !failure.empty()) {
        std::fprintf(stderr, "no private JACK server: %s\n", failure.c_str());
        return 1;
    }
    QTemporaryDir settings;
    Win32Registry::setSettingsFolder(settings.path().toStdString());
    if (!enginetest::storeJackSettings(48000.0))
        return 1;
    Win32Registry::setSettingsFolder(settings.path().toStdString());
    VelmoraApplication::create();
    RealTimeEngine* engine = RealTimeEngine::instance();
    VLDocument& document = *VLDocument::singleton();
    VLPatch& patch = document.patch();
    auto* tone =
        dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
    SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
    tone->waveform_.setValue(TestGenSP::sine);
    tone->amplitude_.setValue(0.25);
    patch.connectAudio(tone, 0, out, 0);

    // 64 snapshots on a jittered 8 x 8 grid.
    std::mt19937 random(79);
    std::uniform_real_distribution<double> jitter(-0.03, 0.03);
    DocumentSnapshotCollection& collection = document.snapshotCollection();
    DocumentSnapshotInterpolationMesh& mesh = document.interpolationMesh();
    mesh.beginBatchUpdate();
    for (int i = 0; i < 64; ++i) {
        tone->frequency_.setValue(110.0 * std::pow(2.0, i / 16.0));
        DocumentSnapshot* snapshot = collection.storeNewSnapshot("Snapshot " + std::to_string(i + 1));
        mesh.placeSnapshotAt(*snapshot, std::clamp((i % 8 + 0.5) / 8 + jitter(random), 0.0, 1.0),
                             std::clamp((i / 8 + 0.5) / 8 + jitter(random), 0.0, 1.0));
    }
    mesh.endBatchUpdate();

    jack_client_t* watcher = jack_client_open("xrun-watch", JackNoStartServer, nullptr);
    if (watcher == nullptr)
        return 1;
    jack_set_xrun_callback(watcher, &countXrun, nullptr);
    jack_activate(watcher);
    engine->startAudio();
    if (!engine->audioIsActive()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }

    // Gone before the document is.
    auto planeWidget =
        std::make_unique<MetasurfaceInterpolatorWidget>(findMetasurfacePseudoSP(patch), nullptr, mesh);
    MetasurfaceInterpolatorWidget& plane = *planeWidget;
    plane.resize(1024, 768);
    plane.show();
    PaintClock planeClock(&plane);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents();

    const auto circle = [&](double t) {
        const QPointF c = plane.mapping().pixelFromSurface(0.5 + 0.35 * std::cos(2 * M_PI * 3 * t),
                                                           0.5 + 0.35 * std::sin(2 * M_PI * 3 * t));
        return c.toPoint();
    };
    plane.setInterpolateMode(true);
    xruns = 0;
    const Figures cursor = drive(plane, planeClock, 10.0, circle, true);
    const int cursorXruns = xruns.load();

    // The floor, the same picture without any work behind it.
    std::vector<QPointF> dots;
    for (const auto& point : mesh.points())
        dots.push_back(plane.mapping().pixelFromSurface(point->x(), point->y()));
    BarePlane bare(*plane.colourFieldImage(), dots);
    bare.resize(1024, 768);
    bare.show();
    PaintClock bareClock(&bare);
    // At the plane's rate: about one paint in every four moves.
    int moves = 0;
    const Figures floor = drive(bare, bareClock, 10.0, circle, false, [&] {
        if (++moves % 4 == 0)
            bare.update();
    });

    // A point dragged round a small circle: the field in 20-pixel cells.
    plane.setInterpolateMode(false);
    auto dragged = std::next(mesh.points().begin(), 27);
    const double px = (*dragged)->x();
    const double py = (*dragged)->y();
    const auto pointPath = [&](double t) {
        return plane.mapping()
            .pixelFromSurface(px + 0.02 * std::cos(2 * M_PI * 3 * t) - 0.02,
                              py + 0.02 * std::sin(2 * M_PI * 3 * t))
            .toPoint();
    };
    const QPoint start = plane.mapping().pixelFromSurface(px, py).toPoint();
    QMouseEvent onPoint(QEvent::MouseMove, start, plane.mapToGlobal(start), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&plane, &onPoint);
    xruns = 0;
    const Figures pointDrag = drive(plane, planeClock, 10.0, pointPath, true);
    const int pointXruns = xruns.load();

    // The same server for as long with the engine's stream closed and the
    // GUI thread waiting, after a second for the stream's going to pass.
    engine->stopAudio();
    waitInEventLoop(1000);
    xruns = 0;
    waitInEventLoop(10000);
    const int aloneXruns = xruns.load();

    jack_client_close(watcher);
    std::printf(
        "Metasurface plane 1024 x 768, 64 snapshots, engine on JACK (64-frame periods), 120 moves/s, 10 s\n");
    std::printf("jackd %s real-time scheduling, on CPUs %s; the bench on CPUs %s\n",
                server.realTime() ? "with" : "without (not granted here)", server.cpus().c_str(),
                benchjack::cpuList().c_str());
    report("cursor drag (engine blending)", cursor);
    std::printf("%-34s %d   (jackd alone: %d)\n", "  JACK xruns (target 0)", cursorXruns, aloneXruns);
    report("floor: cached image and 64 labels", floor);
    report("point drag (20-pixel cells)", pointDrag);
    std::printf("%-34s %d   (jackd alone: %d)\n", "  JACK xruns", pointXruns, aloneXruns);
    std::printf("%-34s %d\n", "jackd alone, engine stopped, 10 s", aloneXruns);
    std::fflush(stdout);
    planeWidget.reset();
    delete VelmoraApplication::instance();
    return 0;
}

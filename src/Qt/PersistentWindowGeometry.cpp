#include "Qt/PersistentWindowGeometry.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

struct FrameMetrics
{
    int horizontalExtra = 0;
    int verticalExtra = 0;
    int leftBorder = 0;
    int topBorder = 0;
};

FrameMetrics frameMetricsOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {frame.width() - client.width(), frame.height() - client.height(), client.left() - window->x(),
            client.top() - window->y()};
}

// The rectangle with at most the size of the desktop (all screens' available
// areas together), its top-left corner kept. Stored placements come from
// files anyone can edit; the toolkit keeps a window that lies off the screens
// in sight, but not one far larger than them, whose every repaint then fills
// gigabytes of backing store.
QRect atMostDesktopSized(const QRect& rect, const QList<QRect>& available)
{
    QRect desktop;
    for (const QRect& area : available)
        desktop |= area;
    if (desktop.isEmpty())
        return rect;
    const qint64 width = std::min<qint64>(qint64(rect.right()) - rect.left() + 1, desktop.width());
    const qint64 height = std::min<qint64>(qint64(rect.bottom()) - rect.top() + 1, desktop.height());
    return QRect(rect.topLeft(), QSize(static_cast<int>(width), static_cast<int>(height)));
}

} // namespace

WindowGeometry captureWindowGeometry(const QWidget* window)
{
    if (!window->isMaximized())
        return {window->frameGeometry(), false};
    const FrameMetrics m = frameMetricsOf(window);
    // The toolkit keeps the normal placement as a client rectangle; the frame
    // around it is what is stored.
    const QRect rect = window->normalGeometry().adjusted(-m.leftBorder, -m.topBorder,
                                                         m.horizontalExtra - m.leftBorder,
                                                         m.verticalExtra - m.topBorder);
    return {rect, true};
}

int chooseScreenForRect(const QList<QRect>& available, int primary, const QRect& rect)
{
    int chosen = primary;
    qint64 best = 0;
    for (int i = 0; i < available.size(); ++i) {
        const QRect overlap = available.at(i).intersected(rect);
        if (overlap.isEmpty())
            continue;
        const qint64 w = overlap.width();
        const qint64 h = overlap.height();
        const qint64 score = h * h + w * w;
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

QByteArray savedGeometryBytes(const QRect& frame, const QRect& normal, int screen, bool maximized)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(1) << quint16(0) << frame << normal << qint32(screen)
           << quint8(maximized ? 2 : 0) << quint8(0);
    return bytes;
}

void restoreWindowGeometry(QWidget* window, const WindowGeometry& geometry)
{
    const FrameMetrics m = frameMetricsOf(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> available;
    for (QScreen* screen : screens)
        available.append(screen->availableGeometry());
    const int primaryIndex = std::max(0, static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen())));
    const QRect rect = atMostDesktopSized(geometry.rect, available);
    const int chosen = chooseScreenForRect(available, primaryIndex, rect);

    const QRect chosenArea = chosen < available.size() ? available.at(chosen) : rect;
    const QRect frame = geometry.maximized ? chosenArea : rect;
    // The toolkit's restore of this layout takes the normal rectangle as the
    // client area: the frame's inside, as far as the frame is known (a
    // window that was never shown has none yet).
    const QRect normal = rect.adjusted(m.leftBorder, m.topBorder, m.leftBorder - m.horizontalExtra,
                                       m.topBorder - m.verticalExtra);

    if (window->restoreGeometry(savedGeometryBytes(frame, normal, chosen, geometry.maximized)))
        return;
    // Another toolkit version may read the layout differently; the values
    // are still good.
    window->move(rect.topLeft());
    window->resize(normal.size());
    if (geometry.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

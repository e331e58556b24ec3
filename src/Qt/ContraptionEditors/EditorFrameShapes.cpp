#include "Qt/ContraptionEditors/EditorFrameShapes.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>

QPixmap closeGlyphPixmap(int side, const QColor& colour)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(2, 2), QPointF(side - 2, side - 2));
    painter.drawLine(QPointF(2, side - 2), QPointF(side - 2, 2));
    return pixmap;
}

QBitmap roundedFrameMask(QSize size)
{
    // Drawn in colour and thresholded, not on the one-bit picture itself:
    // drawing there leaves stray pixels that change from call to call when
    // the frame is narrower than its corners, so the mask and the region
    // made from its corners could part.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::black, 3));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRect(QPoint(1, 1), QPoint(size.width() - 3, size.height() - 3)), 6, 6);
    painter.end();
    return QBitmap::fromImage(picture.createAlphaMask());
}

QRegion roundedFrameRegion(QSize size)
{
    // Past this distance from every edge the rounded corners, radius 6 and a
    // 3-pixel pen 1 pixel in, leave the mask's rows and columns alike.
    constexpr int cornerReach = 16;
    constexpr int sampled = 2 * cornerReach + 1;
    const QSize small(std::min(size.width(), sampled), std::min(size.height(), sampled));
    if (small == size)
        return QRegion(roundedFrameMask(size));
    const int dx = size.width() - small.width();
    const int dy = size.height() - small.height();
    // The sample's middle line (at cornerReach) stretches over the extra;
    // the lines after it move by it.
    const auto first = [](int at, int extra) { return at <= cornerReach ? at : at + extra; };
    const auto last = [](int at, int extra) { return at < cornerReach ? at : at + extra; };
    QRegion region;
    for (const QRect& part : QRegion(roundedFrameMask(small)))
        region += QRect(QPoint(first(part.left(), dx), first(part.top(), dy)),
                        QPoint(last(part.right(), dx), last(part.bottom(), dy)));
    return region;
}

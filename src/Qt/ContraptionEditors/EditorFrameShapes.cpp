#include "Qt/ContraptionEditors/EditorFrameShapes.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>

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
    QBitmap mask(size);
    mask.clear();
    QPainter painter(&mask);
    painter.setPen(QPen(Qt::color1, 3));
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(QPoint(1, 1), QPoint(size.width() - 3, size.height() - 3)), 6, 6);
    return mask;
}

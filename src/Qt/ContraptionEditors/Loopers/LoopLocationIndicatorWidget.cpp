#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"

#include <QtGui/QPainter>

#include <algorithm>

LoopLocationIndicatorWidget::LoopLocationIndicatorWidget(QWidget* parent) : QWidget(parent) {}

LoopLocationIndicatorWidget::~LoopLocationIndicatorWidget() = default;

void LoopLocationIndicatorWidget::paintEvent(QPaintEvent*)
{
    if (empty_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QRect square = rect();
    const int w = square.width();
    const int h = square.height();
    if (w < h) {
        square.setTop((h - w) / 2);
        square.setBottom(square.top() + w - 1);
    } else {
        square.setLeft((w - h) / 2);
        square.setRight(square.left() + h - 1);
    }
    square.adjust(4, 4, -4, -4);

    // Qt's arcs count sixteenths of a degree, counter-clockwise from 3
    // o'clock: the played part runs clockwise from 12 o'clock, the remainder
    // counter-clockwise from the same point, so together they close the ring.
    QPen pen(palette().button(), 3, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawArc(square, 1440, static_cast<int>(location_ * -5760.0f));

    QColor remainder;
    if (colourMode_ == 0)
        remainder = palette().brightText().color();
    else if (colourMode_ == 1)
        remainder = QColor::fromRgba(kRecordingColour);
    else
        remainder = palette().buttonText().color();
    pen.setBrush(QBrush(remainder));
    painter.setPen(pen);
    painter.drawArc(square, 1440, static_cast<int>((1.0f - location_) * 5760.0f));
}

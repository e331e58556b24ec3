/*
 * Paints a value line from vertices that the caller sets directly and returns the painted widget
 * as an image.
 */
#pragma once

#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <vector>

// A lane drawing a value line through the shared paint step.
class ValueLineLane : public VLTimelineEditWidget
{
public:
    std::vector<QPointF> vertices;
    int hoverFirst = -1;
    int hoverLast = -1;

    void paintContents(QPaintEvent* event, QPainter* painter) override
    {
        painter->setRenderHint(QPainter::Antialiasing, true);
        paintPointsWithSelection(painter, this, event, palette(), appearanceColoursForWidget(this), vertices,
                                 hoverFirst, hoverLast, false);
    }

    // Paints synchronously, so changes to the public fields show in the next call without an
    // update() or an event loop.
    QImage image()
    {
        QImage picture(size(), QImage::Format_RGB32);
        render(&picture);
        return picture;
    }
};

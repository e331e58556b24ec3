/*
 * Gives a timeline row its default behaviour: hooks that do nothing until a derived panel
 * overrides them, and a background painted only to the left of the lane.
 */
#include "Qt/Automation/VLTimelineChannelPanel.h"

#include "Qt/Automation/VLTimelineEditWidget.h"

#include <QtGui/QPainter>

VLTimelineChannelPanel::VLTimelineChannelPanel(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // Qt does not erase an opaque widget first, so paintEvent must cover every pixel that the lane
    // does not.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

bool VLTimelineChannelPanel::isHeightResizable() const
{
    return true;
}

void VLTimelineChannelPanel::setHeaderWidth(int) {}
void VLTimelineChannelPanel::manipulationInitiated(double) {}
void VLTimelineChannelPanel::manipulationUpdated(double) {}
void VLTimelineChannelPanel::manipulationSuspended() {}
void VLTimelineChannelPanel::manipulationResumed(double) {}
void VLTimelineChannelPanel::manipulationCompleted() {}
void VLTimelineChannelPanel::manipulationCancelled() {}
void VLTimelineChannelPanel::editWidgetCustomContextMenuRequested(QPoint) {}

void VLTimelineChannelPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Without a lane this is 0 and the fill spans the whole row.
    const int laneWidth = editWidget_ != nullptr ? editWidget_->width() : 0;
    painter.fillRect(QRect(0, 0, width() - laneWidth, height()), palette().brush(QPalette::Window));
}

/*
 * Turns the start and end of a gesture, as told by the leaf, into one signal per change, and
 * reports the mouse entering and leaving after Qt's own handling.
 */
#include "Qt/Widgets/VLAbstractMousePressWidget.h"

VLAbstractMousePressWidget::VLAbstractMousePressWidget(QWidget* parent) : QWidget(parent) {}

VLAbstractMousePressWidget::~VLAbstractMousePressWidget() = default;

void VLAbstractMousePressWidget::setBeingPressed(bool pressed)
{
    if (pressed == beingPressed_)
        return;
    // Stored before the signal, so a slot that asks beingPressed gets the new state.
    beingPressed_ = pressed;
    if (pressed)
        emit widgetPressed();
    else
        emit widgetReleased();
}

void VLAbstractMousePressWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit widgetEntered();
}

void VLAbstractMousePressWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit widgetLeft();
}

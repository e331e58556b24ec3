/*
 * Draws a tool button by hand on top of the style's panel: paintEvent picks an icon mode from the
 * button's state, then paints either the text or the icon, never both.
 */
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOptionToolButton>

VLToolButton::VLToolButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setForegroundRole(QPalette::Text);
}

VLToolButton::~VLToolButton() = default;

bool VLToolButton::event(QEvent* event)
{
    // QAbstractButton swallows this event while disabled; returning false lets Qt offer it to the
    // parent.
    if (event->type() == QEvent::ContextMenu && !isEnabled())
        return false;
    return QToolButton::event(event);
}

void VLToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionToolButton option;
    initStyleOption(&option);

    const bool down = isDown() || isChecked();
    QIcon::Mode mode = QIcon::Normal;
    if (down)
        mode = QIcon::Active;
    else if (underMouse() && autoRaise() && QApplication::activeWindow())
        mode = QIcon::Active;
    // Comes last so that disabled wins over down and hover.
    if (!isEnabled())
        mode = QIcon::Disabled;

    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);

    QRect textRect = rect().adjusted(2, 2, -1, -1);
    if (down)
        textRect.adjust(1, 1, 1, 1);

    if (toolButtonStyle() != Qt::ToolButtonIconOnly || icon().isNull()) {
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
    } else {
        // As large as the button but centred on textRect, so the icon takes the pressed shift too.
        QRect iconRect(QPoint(0, 0), size());
        iconRect.moveCenter(textRect.center());
        icon().paint(&painter, iconRect, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
    }
}

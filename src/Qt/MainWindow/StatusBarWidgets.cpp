/*
 * Paints the status bar's loading bar without a groove, and as an empty widget below a value of 1.
 */
#include "Qt/MainWindow/StatusBarWidgets.h"

#include <QtWidgets/QStyleFactory>

// The proxy style takes ownership of the base style created here.
NoFrameStatusBarStyle::NoFrameStatusBarStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
{
}

void NoFrameStatusBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    if (element == CE_ProgressBarGroove)
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void SampleLoadProgressBar::paintEvent(QPaintEvent* event)
{
    if (value() < 1) {
        QWidget::paintEvent(event);
        return;
    }
    QProgressBar::paintEvent(event);
}

#pragma once

#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProxyStyle>

// The status bar's style: the toolkit's Windows style without the progress
// bar's groove, so that the loading bar sits in the status bar without a
// frame of its own.
class NoFrameStatusBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    NoFrameStatusBarStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// The status bar's loading bar: invisible (a plain widget) while its value
// is below 1, a progress bar from 1 on.
class SampleLoadProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

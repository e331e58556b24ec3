/*
 * Shows one reusable tip label at a place the caller names. showText sets the text, sizes the
 * label, places it and shows it, in that order, because placing needs the final size. While the
 * label is visible an application-wide event filter watches for events that dismiss it. One timer,
 * started by hideTextLater and by the filter, delays the hiding; showText and hideEvent stop it. A
 * second label, never shown, measures texts without touching the one on display.
 */
#include "Qt/Widgets/VLToolTipLabel.h"

#include "Qt/Widgets/VLScreenPlacement.h"
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace {

void configure(QLabel& label)
{
    label.setForegroundRole(QPalette::ToolTipText);
    label.setBackgroundRole(QPalette::ToolTipBase);
    label.setPalette(QToolTip::palette());
    // The style must be applied before its frame width is asked for.
    label.ensurePolished();
    label.setMargin(1 + label.style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, &label));
    label.setFrameStyle(QFrame::NoFrame);
    label.setAlignment(Qt::AlignLeft);
    label.setIndent(1);
    label.setWordWrap(false);
}

} // namespace

VLToolTipLabel* VLToolTipLabel::instance()
{
    // Only a pointer is static, so no destructor runs at exit, when the application object may be
    // gone.
    static VLToolTipLabel* label = new VLToolTipLabel();
    return label;
}

VLToolTipLabel::VLToolTipLabel() : QLabel(nullptr, Qt::ToolTip)
{
    configure(*this);
    setMouseTracking(true);
    setWindowOpacity(0.85);
    measure_ = std::make_unique<QLabel>();
    configure(*measure_);
    setClock(VLWidgetClock::system());
}

VLToolTipLabel::~VLToolTipLabel()
{
    if (hideTimer_)
        hideTimer_->stop();
    if (eventFilterInstalled_)
        qApp->removeEventFilter(this);
}

void VLToolTipLabel::setClock(VLWidgetClock& clock)
{
    // Assigning drops the previous timer. The callback stops the timer first, so it hides once
    // even if the timer repeats.
    hideTimer_ = clock.createTimer([this] {
        hideTimer_->stop();
        hide();
    });
}

void VLToolTipLabel::hideTextLater()
{
    VLToolTipLabel* label = instance();
    if (label->isVisible())
        label->hideTimer_->start(HIDE_DELAY);
}

void VLToolTipLabel::showText(const QString& text, int minimumTextWidth, QWidget* widget, const QRect& rectangle,
                              Placement placement)
{
    VLToolTipLabel* label = instance();
    QToolTip::hideText();
    // A hide still pending from an earlier text would otherwise take the new one away.
    label->hideTimer_->stop();
    label->setText(text);
    label->minimumTextWidth_ = minimumTextWidth;
    label->adjustToText();
    label->placeNear(placement, rectangle, widget);
    label->show();
}

int VLToolTipLabel::textWidth(const QString& text)
{
    VLToolTipLabel* label = instance();
    QLabel& measure = *label->measure_;
    measure.setFont(label->font());
    measure.setText(text);
    // Takes off both margins because adjustToText adds them again, so the result fits showText's
    // minimumTextWidth as it is.
    return measure.sizeHint().width() - 2 * measure.margin();
}

void VLToolTipLabel::adjustToText()
{
    const int m = margin();
    const QSize hint = sizeHint();
    const int width = std::max(hint.width(), minimumTextWidth_ + 2 * m);
    // Keeps the width really used: margin 2, hint 40 and minimum 50 give width 54 and leave 50,
    // while a hint of 80 raises it to 76.
    minimumTextWidth_ = width - 2 * m;
    const QFontMetrics metrics = fontMetrics();
    const int extra = metrics.descent() == 2 && metrics.ascent() > 10 ? 1 : 0;
    resize(width + 1, hint.height() + extra);
}

void VLToolTipLabel::placeNear(Placement placement, const QRect& rectangle, QWidget* widget)
{
    QRect frame = frameGeometry();
    switch (placement) {
    case Above:
        frame.moveBottomLeft(QPoint(rectangle.left(), rectangle.top() - 1));
        break;
    case Below:
        frame.moveTopLeft(QPoint(rectangle.left(), rectangle.bottom() + 1));
        break;
    case RightOf:
    default:
        frame.moveTopLeft(QPoint(rectangle.right() + 1, rectangle.top()));
        break;
    }

    // With the widget at x 100 and 200 wide, the label's right edge is at least 95 and its left
    // edge at most 304.
    if (widget) {
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        const int x0 = origin.x();
        const int y0 = origin.y();
        const int w = widget->width();
        const int h = widget->height();
        if (frame.right() < x0 - 5)
            frame.moveRight(x0 - 5);
        if (frame.left() > x0 + w - 1 + 5)
            frame.moveLeft(x0 + w - 1 + 5);
        if (frame.bottom() < y0 - 5)
            frame.moveBottom(y0 - 5);
        if (frame.top() > y0 + h - 1 + 5)
            frame.moveTop(y0 + h - 1 + 5);
    }

    // Past the right screen edge the label flips to the left of rectangle. This runs after the
    // widget limit, and keptOnCursorScreen has the last word.
    if (QScreen* screen = screenAtOrPrimary(rectangle.topLeft())) {
        if (frame.right() > screen->availableGeometry().right())
            frame.moveRight(rectangle.left());
    }

    move(keptOnCursorScreen(frame).topLeft());
}

bool VLToolTipLabel::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            hide();
        break;
    case QEvent::Leave:
        hideTimer_->start(HIDE_DELAY);
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        hide();
        break;
    default:
        break;
    }
    // The filter only watches; false lets the event go on to its target.
    return false;
}

void VLToolTipLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    hide();
}

void VLToolTipLabel::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end before QLabel opens its own on the same widget.
        QStylePainter painter(this);
        QStyleOptionFrame option;
        option.initFrom(this);
        painter.drawPrimitive(QStyle::PE_PanelTipLabel, option);
    }
    QLabel::paintEvent(event);
}

void VLToolTipLabel::resizeEvent(QResizeEvent* event)
{
    QStyleHintReturnMask mask;
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_ToolTip_Mask, &option, this, &mask))
        setMask(mask.region);
    QLabel::resizeEvent(event);
}

void VLToolTipLabel::showEvent(QShowEvent* event)
{
    if (!eventFilterInstalled_) {
        qApp->installEventFilter(this);
        eventFilterInstalled_ = true;
    }
    QLabel::showEvent(event);
}

void VLToolTipLabel::hideEvent(QHideEvent* event)
{
    if (eventFilterInstalled_) {
        qApp->removeEventFilter(this);
        eventFilterInstalled_ = false;
    }
    hideTimer_->stop();
    QLabel::hideEvent(event);
}

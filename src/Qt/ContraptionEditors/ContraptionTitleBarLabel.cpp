#include "Qt/ContraptionEditors/ContraptionTitleBarLabel.h"

#include <QtGui/QFontMetrics>

#include <algorithm>

ContraptionTitleBarLabel::ContraptionTitleBarLabel(QWidget* parent) : QLabel(parent)
{
    // Names come from documents and the user; none is to be read as markup.
    setTextFormat(Qt::PlainText);
}

void ContraptionTitleBarLabel::setTitle(const QString& title)
{
    title_ = title;
    updateElidedText();
}

void ContraptionTitleBarLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void ContraptionTitleBarLabel::updateElidedText()
{
    setMargin(0);
    const QFontMetrics metrics(font());
    const int fullWidth = metrics.horizontalAdvance(title_);
    const int rightMargin = std::max(0, std::min(width() - fullWidth, reservedRightMargin_));
    setContentsMargins(0, 0, rightMargin, 0);
    const int available = width() - rightMargin;
    if (available < fullWidth && !title_.isEmpty()) {
        static const QString ellipsis = QStringLiteral("...");
        const int ellipsisWidth = metrics.horizontalAdvance(ellipsis);
        // Names are short: measuring one candidate per dropped character is
        // cheap, and runs only when the text or the width changes.
        qsizetype length = title_.size() - 1;
        while (length > 0 && metrics.horizontalAdvance(title_.left(length)) + ellipsisWidth >= available)
            --length;
        setText(title_.left(length) + ellipsis);
        setToolTip(title_);
    } else {
        setText(title_);
        setToolTip(QString());
    }
}

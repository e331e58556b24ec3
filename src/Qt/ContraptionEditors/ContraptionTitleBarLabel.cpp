#include "Qt/ContraptionEditors/ContraptionTitleBarLabel.h"

#include "Qt/VLQtElision.h"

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
        // The longest proper prefix that fits, found by halving: a name from
        // a document or a paste may run to any length, and measuring one
        // candidate per dropped character took minutes for a long one. The
        // empty prefix always fits; the whole title is no proper prefix.
        qsizetype fits = 0;
        qsizetype tooLong = title_.size();
        while (tooLong - fits > 1) {
            const qsizetype middle = fits + (tooLong - fits) / 2;
            if (metrics.horizontalAdvance(title_.left(middle)) + ellipsisWidth < available)
                fits = middle;
            else
                tooLong = middle;
        }
        setText(title_.left(fits) + ellipsis);
        setToolTip(plainToolTip(title_));
    } else {
        setText(title_);
        setToolTip(QString());
    }
}

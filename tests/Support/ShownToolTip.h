#pragma once

// The text a tool tip's label shows for what it was given: markup when the
// text looks like markup, else the text itself.

#include <QtCore/QString>
#include <QtGui/QTextDocument>

inline QString shownToolTipText(const QString& tip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    return document.toPlainText();
}

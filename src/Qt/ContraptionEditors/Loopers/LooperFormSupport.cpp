/*
 * Makes the looper forms' themed icons and pixmaps and computes text-dependent widths.
 */
#include "Qt/ContraptionEditors/Loopers/LooperFormSupport.h"

#include "Qt/VLQtThemedIcons.h"

#include <QtGui/QFontMetrics>

namespace looperform {

QIcon icon(const char* path)
{
    initialiseImageResources();
    return themedIcon(path, nullptr, true);
}

QPixmap pixmap(const char* path)
{
    return icon(path).pixmap(16, 16, QIcon::Normal, QIcon::Off);
}

int widthFor(const QWidget* widget, const QString& current, const QString& text)
{
    const QFontMetrics metrics(widget->font());
    // Everything around the text keeps its size: a widget 60 wide whose current text takes 40
    // needs 75 for a text of 55.
    return widget->width() - metrics.horizontalAdvance(current) + metrics.horizontalAdvance(text);
}

} // namespace looperform

#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <array>
#include <utility>

// What both looper forms share: references made per track, and the themed
// pictures they show.
namespace looperform {

// One R (made from a Property*) per track, for the properties named
// baseName followed by the track numbers 1, 2, ...
template <class R, std::size_t... I>
std::array<R, sizeof...(I)> perTrack(const VLContraptionEditorContentWidget& form, const char* baseName,
                                     std::index_sequence<I...>)
{
    return {R(&form.indexedProperty(baseName, int(I) + 1))...};
}

// The themed icon of a picture, as the forms load all of theirs.
QIcon icon(const char* path);

// That icon's normal, off-state picture at 16 x 16.
QPixmap pixmap(const char* path);

// The width a widget needs to show text where it now shows current, both
// measured in its font; taken before the first layout.
int widthFor(const QWidget* widget, const QString& current, const QString& text);

} // namespace looperform

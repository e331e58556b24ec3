/*
 * Passes the box layout's minimum and maximum sizes through the grid rounding, width and height
 * separately, each with the parent's margins on that axis.
 */
#include "Qt/ContraptionEditors/GridConstrainedVBoxLayout.h"

#include "Qt/ContraptionEditors/EditorGeometry.h"

#include <QtWidgets/QWidget>

QSize GridConstrainedVBoxLayout::minimumSize() const
{
    return onGrid(QVBoxLayout::minimumSize());
}

QSize GridConstrainedVBoxLayout::maximumSize() const
{
    return onGrid(QVBoxLayout::maximumSize());
}

QSize GridConstrainedVBoxLayout::onGrid(QSize size) const
{
    const QWidget* parent = parentWidget();
    // A layout not yet installed on a widget has no margins to count, so its size stays unrounded.
    if (!parent)
        return size;
    const QMargins margins = parent->contentsMargins();
    return QSize(editorgeometry::gridConstrainedExtent(size.width(), margins.left() + margins.right()),
                 editorgeometry::gridConstrainedExtent(size.height(), margins.top() + margins.bottom()));
}

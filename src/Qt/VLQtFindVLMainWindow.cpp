#include "Qt/VLQtFindVLMainWindow.h"

#include "Portable/Foundation/Assert.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

bool isMainWindow(const QWidget* widget)
{
    return widget->isWindow() && widget->inherits("VLMainWindow");
}

} // namespace

QWidget* VLQtFindVLMainWindow(const QWidget* widget)
{
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (isMainWindow(ancestor))
            return ancestor;
    }
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (isMainWindow(topLevel))
            return topLevel;
    }
    VL_ASSERT_MSG(false, "a main window exists");
    return nullptr;
}

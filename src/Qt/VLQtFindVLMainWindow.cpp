/*
 * Finds the main window from a widget by walking up its parents, then by searching the
 * application's top-level widgets; the asserting function wraps the null-returning one.
 */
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

QWidget* VLQtFindVLMainWindowIfAny(const QWidget* widget)
{
    // Starts at the parent, so widget itself is not tested here; null goes straight to the
    // top-level search.
    for (QWidget* ancestor = widget ? widget->parentWidget() : nullptr; ancestor;
         ancestor = ancestor->parentWidget()) {
        if (isMainWindow(ancestor))
            return ancestor;
    }
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (isMainWindow(topLevel))
            return topLevel;
    }
    return nullptr;
}

QWidget* VLQtFindVLMainWindow(const QWidget* widget)
{
    QWidget* window = VLQtFindVLMainWindowIfAny(widget);
    VL_ASSERT_MSG(window != nullptr, "a main window exists");
    return window;
}

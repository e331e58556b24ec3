/*
 * Shows and hides tool windows in step with a checkable action and remembers their frame
 * rectangles. A toggle reaches the manager through the adapter, which calls showWidget or
 * hideWidget; a manager that wants its window opened goes the other way, asking its owner, whose
 * check mark then sets off the same path. One manager keeps its state in an XML element and
 * reports changes to a listener, the other uses the settings store. In both, widget_ records
 * whether the window exists, so it has to be cleared before the owner is told of a close.
 */
#include "Qt/ToolWindows/WidgetVisibilityManager.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "Qt/PersistentWindowGeometry.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

#include <cstdlib>

// ---- Adapter ----------------------------------------------------------------------

ActionToggledWidgetVisibilityAdapter::ActionToggledWidgetVisibilityAdapter(WidgetVisibilityManager* manager,
                                                                           QObject* parent, QAction* action)
    : QObject(parent), manager_(manager), parentObject_(parent), action_(action)
{
    connect(action, &QAction::toggled, this, &ActionToggledWidgetVisibilityAdapter::actionToggled);
    // Unchecking first matters: widgetShown acts on an unchecked action, so one left checked would
    // make restoreState's request do nothing. The owner is set before restoreState because that
    // request goes through it.
    action->setChecked(false);
    manager_->setOwner(this);
    manager_->restoreState();
}

ActionToggledWidgetVisibilityAdapter::~ActionToggledWidgetVisibilityAdapter()
{
    manager_->applicationClosing();
    delete manager_;
}

void ActionToggledWidgetVisibilityAdapter::actionToggled(bool isVisible)
{
    // The isWidgetShown tests end the round trip: when a manager has cleared widget_ and calls
    // widgetClosed, the action emits toggled(false), and hideWidget must not run for a window
    // already gone.
    if (isVisible && !manager_->isWidgetShown())
        manager_->showWidget(qobject_cast<QWidget*>(parentObject_));
    else if (!isVisible && manager_->isWidgetShown())
        manager_->hideWidget();
}

void ActionToggledWidgetVisibilityAdapter::widgetShown()
{
    // Checking the action is what opens the window: toggled(true) reaches actionToggled, which
    // calls showWidget. Once the action is deleted the QPointer is null and the request is
    // dropped.
    if (action_ && !action_->isChecked())
        action_->setChecked(true);
}

void ActionToggledWidgetVisibilityAdapter::widgetHidden()
{
    if (action_ && action_->isChecked())
        action_->setChecked(false);
}

void ActionToggledWidgetVisibilityAdapter::widgetClosed()
{
    if (action_)
        action_->setChecked(false);
}

// ---- Showing tool windows ---------------------------------------------------------

namespace {

QPointer<QWidget>& switcherWindow()
{
    static QPointer<QWidget> window;
    return window;
}

QRect desktopRect()
{
    QRect desktop;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        desktop = primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->availableGeometry());
    return desktop;
}

} // namespace

void setActiveSwitcherWindow(QWidget* window)
{
    switcherWindow() = window;
}

QWidget* activeSwitcherWindow()
{
    return switcherWindow().data();
}

void showToolWindow(QWidget* window)
{
    QWidget* switcher = activeSwitcherWindow();
    if (switcher != nullptr && switcher != window && switcher->isVisible() && !window->isMaximized()) {
        const QPoint home = window->pos();
        const QRect desktop = desktopRect();
        // QRect's right and bottom are inclusive: two 1920 by 1080 areas side by side give 3839
        // and 1079, so the window is shown at 3939, 1179, outside both. Its position had to be
        // read before this move. The window is not activated on this path.
        window->move(desktop.right() + 100, desktop.bottom() + 100);
        window->show();
        switcher->raise();
        window->move(home);
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// ---- Document-persistent manager ----------------------------------------------------

namespace {

// Placements come from documents and settings, which are outside input: one
// the window system cannot take is not used.
bool isPlausiblePlacement(int left, int top, int width, int height)
{
    // The bounds also keep the edge sums small: the largest left + width - 1 is 32767 + 32767 - 1
    // = 65533.
    constexpr int limit = 32767;
    return width >= 1 && width <= limit && height >= 1 && height <= limit && std::abs(left) <= limit &&
           std::abs(top) <= limit;
}

} // namespace

DocumentPersistentWidgetVisibilityManager::DocumentPersistentWidgetVisibilityManager(int alignment,
                                                                                     int defaultWidth,
                                                                                     QWidget* referenceWindow,
                                                                                     int defaultHeight)
    : referenceWindow_(referenceWindow), alignment_(alignment), defaultWidth_(defaultWidth),
      defaultHeight_(defaultHeight)
{
    rect_ = defaultPlacement();
}

DocumentPersistentWidgetVisibilityManager::~DocumentPersistentWidgetVisibilityManager()
{
    delete widget_;
}

QRect DocumentPersistentWidgetVisibilityManager::defaultPlacement() const
{
    const QRect frame = referenceWindow_ != nullptr ? referenceWindow_->frameGeometry() : QRect();
    int x = 5;
    // The offsets are relative to the reference window until mapToGlobal. With a frame from 100 to
    // 1099 and a default width of 200, x is 1099 - 200 - 100 - 4 = 795, so the window covers
    // columns 795 to 994 of 0 to 999 and leaves the same margin of 5 as on the left.
    if (alignment_ & Qt::AlignRight)
        x = frame.right() - defaultWidth_ - frame.left() - 4;
    else if (alignment_ & Qt::AlignHCenter)
        x = frame.width() / 2 - defaultWidth_ / 2;
    int y = 5;
    if (alignment_ & Qt::AlignBottom)
        y = frame.bottom() - frame.top() - defaultHeight_ - 4;
    else if (alignment_ & Qt::AlignVCenter)
        y = frame.height() / 2 - defaultHeight_ / 2;
    const QPoint origin = referenceWindow_ != nullptr ? referenceWindow_->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    return QRect(origin, QSize(defaultWidth_, defaultHeight_));
}

void DocumentPersistentWidgetVisibilityManager::applicationClosing()
{
    if (isWidgetShown())
        hideWidget();
}

void DocumentPersistentWidgetVisibilityManager::showWidget(QWidget* parent)
{
    widget_ = createWidget(parent);
    widget_->installEventFilter(this);
    applyGeometry();
    // showing_ covers the show and the second placement, so a listener told of Move and Resize
    // events in between can learn from isShowing that they come from showWidget. The final
    // notifyChanged runs after it is reset.
    showing_ = true;
    showToolWindow(widget_);
    // A window that was never shown knows no frame: once it has one, the
    // remembered frame is put back exactly.
    if (widget_->frameGeometry() != rect_)
        applyGeometry();
    showing_ = false;
    notifyChanged();
}

void DocumentPersistentWidgetVisibilityManager::hideWidget()
{
    // The geometry has to be read while the window exists. Clearing widget_ before the delete
    // keeps eventFilter from matching events sent during destruction.
    captureGeometry();
    QWidget* widget = widget_;
    widget_ = nullptr;
    delete widget;
    notifyChanged();
}

void DocumentPersistentWidgetVisibilityManager::applyGeometry()
{
    VL_ASSERT_MSG(widget_ != nullptr, "widget_");
    restoreWindowGeometry(widget_, WindowGeometry{rect_, false});
}

void DocumentPersistentWidgetVisibilityManager::captureGeometry()
{
    VL_ASSERT_MSG(widget_ != nullptr, "widget_");
    rect_ = captureWindowGeometry(widget_).rect;
}

void DocumentPersistentWidgetVisibilityManager::readGeometry(const InstancePtr<DOM::Element>& element)
{
    if (!element)
        return;
    // An absent attribute keeps the current value, while an implausible result falls back to the
    // default placement. Left 100 and width 300 give an inclusive right edge of 399, which
    // writeState turns back into 399 - 100 + 1 = 300.
    const int left = attributeAsLong(element, "left", rect_.left());
    const int top = attributeAsLong(element, "top", rect_.top());
    const int width = attributeAsLong(element, "width", rect_.width());
    const int height = attributeAsLong(element, "height", rect_.height());
    if (isPlausiblePlacement(left, top, width, height))
        rect_ = QRect(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
    else
        rect_ = defaultPlacement();
}

void DocumentPersistentWidgetVisibilityManager::writeState(XmlWriter& writer)
{
    writer.boolAttribute("visible", isWidgetShown());
    writer.longAttribute("left", rect_.left());
    writer.longAttribute("top", rect_.top());
    writer.longAttribute("width", rect_.right() - rect_.left() + 1);
    writer.longAttribute("height", rect_.bottom() - rect_.top() + 1);
}

void DocumentPersistentWidgetVisibilityManager::resetToDefault()
{
    // Hiding comes first: through the action it runs hideWidget, whose captureGeometry stores the
    // window's last place in rect_ and would overwrite the default.
    if (owner_ != nullptr)
        owner_->widgetHidden();
    rect_ = defaultPlacement();
}

void DocumentPersistentWidgetVisibilityManager::readXml(const InstancePtr<DOM::Element>& element)
{
    // The live frame is captured so that attributes the element lacks fall back to where the
    // window is now. Hiding has to precede readGeometry, since hideWidget captures into rect_ and
    // would replace the values just read.
    const bool shown = isWidgetShown();
    if (shown)
        captureGeometry();
    const bool visible = attributeAsBool(element, "visible", shown);
    if (shown && !visible && owner_ != nullptr)
        owner_->widgetHidden();
    readGeometry(element);
    if (visible) {
        if (isWidgetShown())
            applyGeometry();
        else if (owner_ != nullptr)
            owner_->widgetShown();
    }
}

void DocumentPersistentWidgetVisibilityManager::writeXml(XmlWriter& writer)
{
    // Move and Resize events notify the listener but leave rect_ as it was, so an open window's
    // frame is fetched here before writeState uses it.
    if (isWidgetShown())
        captureGeometry();
    writer.beginElement(elementName());
    writeState(writer);
    writer.endElement();
}

void DocumentPersistentWidgetVisibilityManager::notifyChanged()
{
    if (changeListener_ != nullptr)
        changeListener_->stateChanged(*this);
}

bool DocumentPersistentWidgetVisibilityManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_ && widget_ != nullptr) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            notifyChanged();
            break;
        case QEvent::Close:
            // The filter sees the close before the window does, so the frame can still be read.
            // widget_ is cleared before widgetClosed unchecks the action; otherwise actionToggled
            // would call hideWidget and delete the window in the middle of its own close event.
            // The window is left to delete itself.
            captureGeometry();
            widget_ = nullptr;
            if (owner_ != nullptr)
                owner_->widgetClosed();
            notifyChanged();
            break;
        default:
            break;
        }
    }
    return false;
}

// ---- Persistent manager -------------------------------------------------------------

PersistentWidgetVisibilityManager::PersistentWidgetVisibilityManager(std::string sectionName)
    : sectionName_(std::move(sectionName)), rect_(QPoint(0, 0), QPoint(-1, -1))
{
}

PersistentWidgetVisibilityManager::~PersistentWidgetVisibilityManager()
{
    // Clearing the pointer and disconnecting keep the deletion from calling back into
    // widgetDestroyed or save while this object is being torn down.
    if (widget_ != nullptr) {
        QWidget* widget = widget_;
        widget_ = nullptr;
        disconnect(widget, nullptr, this, nullptr);
        delete widget;
    }
}

void PersistentWidgetVisibilityManager::restoreState()
{
    // The inner block releases the store before the owner is asked, because that request can lead
    // to showWidget and save(true), which opens the store for writing.
    bool visible = false;
    {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (store == nullptr || !store->openSectionForReading(sectionName_))
            return;
        bool foundLeft = false;
        bool foundTop = false;
        bool foundWidth = false;
        bool foundHeight = false;
        // A rectangle with one of its four numbers missing is ignored. rect_ then stays null, as
        // constructed, and showWidget leaves the placing to the toolkit.
        const int left = store->readInt("Left", 0, &foundLeft);
        const int top = store->readInt("Top", 0, &foundTop);
        const int width = store->readInt("Width", 0, &foundWidth);
        const int height = store->readInt("Height", 0, &foundHeight);
        // Hand-edited settings are outside input as documents are.
        if (foundLeft && foundTop && foundWidth && foundHeight && isPlausiblePlacement(left, top, width, height))
            rect_ = QRect(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
        visible = store->readBool("Visible", false);
    }
    if (visible && owner_ != nullptr)
        owner_->widgetShown();
}

void PersistentWidgetVisibilityManager::showWidget(QWidget* parent)
{
    widget_ = createWidget(parent);
    widget_->installEventFilter(this);
    connect(widget_, &QObject::destroyed, this, &PersistentWidgetVisibilityManager::widgetDestroyed);
    if (!rect_.isNull())
        restoreWindowGeometry(widget_, WindowGeometry{rect_, false});
    widget_->show();
    if (!rect_.isNull() && widget_->frameGeometry() != rect_)
        restoreWindowGeometry(widget_, WindowGeometry{rect_, false});
    save(true);
}

void PersistentWidgetVisibilityManager::hideWidget()
{
    // widget_ is cleared in widgetDestroyed, not here, so isWidgetShown stays true until the
    // window is really destroyed.
    if (widget_ != nullptr)
        widget_->close();
}

void PersistentWidgetVisibilityManager::applicationClosing()
{
    // The order matters: save does nothing once closing_ is set, so the state is written first.
    // closing_ must then be set before hideWidget, or the Hide event would call save(false) and
    // record an open window as hidden.
    if (isWidgetShown()) {
        rect_ = captureWindowGeometry(shownWidget()).rect;
        save(true);
    } else {
        save(false);
    }
    closing_ = true;
    if (isWidgetShown())
        hideWidget();
}

void PersistentWidgetVisibilityManager::widgetDestroyed()
{
    // destroyed is emitted from the QObject destructor, when the widget part is already gone, so
    // the geometry cannot be read here; eventFilter took it at the Hide event.
    if (widget_ == nullptr)
        return;
    widget_ = nullptr;
    if (!closing_ && owner_ != nullptr)
        owner_->widgetClosed();
}

bool PersistentWidgetVisibilityManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == widget_ && widget_ != nullptr) {
        rect_ = captureWindowGeometry(widget_).rect;
        save(false);
    }
    return false;
}

void PersistentWidgetVisibilityManager::save(bool visible)
{
    if (closing_ || rect_.isNull())
        return;
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (store == nullptr || !store->openSectionForWriting(sectionName_, true))
            return;
        store->beginTransaction();
        store->writeInt("Left", rect_.left());
        store->writeInt("Top", rect_.top());
        store->writeInt("Width", rect_.right() - rect_.left() + 1);
        store->writeInt("Height", rect_.bottom() - rect_.top() + 1);
        store->writeBool("Visible", visible);
        store->commitTransaction();
    } catch (const PersistentSettingsStoreException&) {
        // A settings file that cannot be written loses the placement, nothing
        // more: the window itself is unaffected.
    }
}

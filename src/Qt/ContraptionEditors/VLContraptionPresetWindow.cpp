/*
 * Builds, places and runs a small window that lists a contraption's presets.
 * showContraptionPresetWindow creates it and positions it beside a button through
 * presetWindowPosition; showing it puts an event filter on the application, which closes the
 * window on an outside click, Escape or deactivation, and hiding it takes the filter off. Row
 * buttons, double clicks and the matching menu actions meet in recall, store and clear, which
 * change the preset bank and then have the model update. Rows count from 0 and preset numbers from
 * 1, so the slots convert by adding one. Menu actions take their number from menuNumber_, set when
 * the menu is built.
 */
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Preset.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"
#include "Qt/ContraptionEditors/ContraptionPresetsListModel.h"
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Copy writes these two names and canPaste compares against them, so they have to change together.
// The class attribute is what keeps a preset from being pasted into another type of contraption.
constexpr const char* kSelectionElement = "preset-selection";
constexpr const char* kClassAttribute = "contraption-class";

// Disjoint rectangles give 0. The width is widened before the multiplication, so the product is
// formed in 64 bits.
int64_t intersectionArea(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : int64_t{common.width()} * common.height();
}

// QRect's right() and bottom() name the last pixel inside, so sharing an edge pixel already fails:
// columns 0 to 99 within 0 to 99 are refused, 1 to 98 pass.
bool liesStrictlyInside(const QRect& inner, const QRect& outer)
{
    return inner.left() > outer.left() && inner.top() > outer.top() && inner.right() < outer.right() &&
           inner.bottom() < outer.bottom();
}

} // namespace

QPoint presetWindowPosition(const QRect& button, const QSize& frameSize, const QRect& available)
{
    const int w = frameSize.width();
    const int h = frameSize.height();
    const int x1 = button.left();
    const int y1 = button.top();
    const int x2 = button.right();
    const int y2 = button.bottom();
    // The order is the order of preference. For a button at x 100 to 119, y 50 to 69 and a frame
    // 200 wide, the first candidate is (100, 69) and the second (119 - 200 + 1, 69) = (-80, 69),
    // whose last column is again 119. The frame shares one pixel line with the button.
    const QPoint candidates[] = {
        {x1, y2},                 // below, left edges aligned
        {x2 - w + 1, y2},         // below, right edges aligned
        {x2, y1},                 // right, tops aligned
        {x2, y2 - h + 1},         // right, bottoms aligned
        {x1, y1 - h + 1},         // above, left edges aligned
        {x2 - w + 1, y1 - h + 1}, // above, right edges aligned
        {x1 - w + 1, y1},         // left, tops aligned
        {x1 - w + 1, y2 - h + 1}, // left, bottoms aligned
    };
    QPoint chosen = candidates[0];
    bool found = false;
    for (const QPoint& candidate : candidates) {
        if (liesStrictlyInside(QRect(candidate, frameSize), available)) {
            chosen = candidate;
            found = true;
            break;
        }
    }
    if (!found) {
        // Starting below zero lets a candidate without overlap be taken too, and the strict
        // comparison keeps the earlier candidate on a tie.
        int64_t best = -1;
        for (const QPoint& candidate : candidates) {
            const int64_t area = intersectionArea(QRect(candidate, frameSize), available);
            if (area > best) {
                best = area;
                chosen = candidate;
            }
        }
    }
    // The last column of the frame is x + w - 1. With an available right edge of 1919 and a width
    // of 200, a frame reaching beyond it moves to x = 1720. The vertical clamp works likewise.
    if (chosen.x() < available.left())
        chosen.setX(available.left());
    else if (chosen.x() + w - 1 > available.right())
        chosen.setX(available.right() - (w - 1));
    if (chosen.y() < available.top())
        chosen.setY(available.top());
    else if (chosen.y() + h - 1 > available.bottom())
        chosen.setY(available.bottom() - (h - 1));
    return chosen;
}

VLContraptionPresetWindow::VLContraptionPresetWindow(SignalProcessor* contraption, QWidget* parent)
    : QDialog(parent, Qt::Tool), contraption_(contraption)
{
    // close() therefore also ends the object's life, by a deferred delete: a slot that closes the
    // window can still return through it, but a pointer kept by a caller goes stale afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Presets"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel_ = new ContraptionPresetsPanel(this, contraption);
    table_ = new ContraptionPresetsTableView(this);
    model_ = new ContraptionPresetsListModel(contraption, this);
    table_->setModel(model_);
    layout->addWidget(panel_);
    layout->addWidget(table_);

    connect(panel_, &ContraptionPresetsPanel::presetEditorShouldClose, this, &QWidget::close);
    connect(table_, &QAbstractItemView::doubleClicked, this, &VLContraptionPresetWindow::tableWidgetDoubleClicked);
    connect(table_, qOverload<int>(&ContraptionPresetsTableView::itemRecallButtonClicked), this,
            &VLContraptionPresetWindow::itemRecallButtonClicked);
    connect(table_, qOverload<int>(&ContraptionPresetsTableView::itemStoreButtonClicked), this,
            &VLContraptionPresetWindow::itemStoreButtonClicked);
    connect(table_, qOverload<int>(&ContraptionPresetsTableView::itemClearButtonClicked), this,
            &VLContraptionPresetWindow::itemClearButtonClicked);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this,
            &VLContraptionPresetWindow::presetTableContextMenuRequested);
}

// An owner may delete the window while it is visible. The base destructor's hide no longer reaches
// this class's hideEvent, so the filter is taken off here; after a normal hide the flag makes this
// do nothing.
VLContraptionPresetWindow::~VLContraptionPresetWindow()
{
    removeFilter();
}

bool VLContraptionPresetWindow::isPinned() const
{
    return panel_->isPinned();
}

// The filter sits on the application object, so it sees events for other widgets as well. The flag
// lets showEvent, hideEvent, the context menu and the destructor call the pair in whatever state
// the window is.
void VLContraptionPresetWindow::installFilter()
{
    if (filterInstalled_)
        return;
    qApp->installEventFilter(this);
    filterInstalled_ = true;
}

void VLContraptionPresetWindow::removeFilter()
{
    if (!filterInstalled_)
        return;
    qApp->removeEventFilter(this);
    filterInstalled_ = false;
}

void VLContraptionPresetWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    installFilter();
    if (model_->contraption() != nullptr) {
        // The current preset number is 1-based: preset 5 selects row 4, and a number of 0 or less
        // leaves the selection alone.
        const int32_t current = validCurrentPreset(model_->contraption()->presetBank());
        if (current > 0)
            table_->setCurrentIndex(model_->index(current - 1, 0));
    }
}

void VLContraptionPresetWindow::hideEvent(QHideEvent* event)
{
    removeFilter();
    QDialog::hideEvent(event);
}

// The result is false throughout, so events still reach their targets: the click that closes the
// window also acts on what it hit. The pin is not consulted here; it matters only after a recall
// or a store.
bool VLContraptionPresetWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // frameGeometry includes the title bar, so pressing there to drag the window does not
        // count as outside.
        if (!frameGeometry().contains(mouse->globalPosition().toPoint()))
            close();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            close();
        break;
    case QEvent::Close:
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // Dialogs, menus and tool windows carry the Window bit in their type, so their closing
            // is ignored, this window's own included. The close of an embedded widget, whose type
            // lacks these bits, takes the preset window with it.
            const int windowBits = Qt::Window | Qt::Sheet | Qt::Popup;
            if ((widget->windowType() & windowBits) == 0)
                close();
        }
        break;
    case QEvent::WindowBlocked:
        // Qt sends this when a modal dialog blocks a window; the same event for another window is
        // of no interest.
        if (watched == this)
            close();
        break;
    case QEvent::ApplicationDeactivate:
        close();
        break;
    default:
        break;
    }
    return false;
}

bool VLContraptionPresetWindow::holdsPreset(int32_t number) const
{
    SignalProcessor* contraption = model_->contraption();
    return contraption != nullptr && number >= 1 && contraption->presetBank().indexHasPreset(number);
}

void VLContraptionPresetWindow::closeUnlessPinned()
{
    if (!isPinned())
        close();
}

void VLContraptionPresetWindow::recall(int32_t number)
{
    // Guards against an empty row and also against a model without a contraption, which
    // holdsPreset reports as false; the dereference below relies on it.
    if (!holdsPreset(number))
        return;
    model_->contraption()->presetBank().recallPreset(number);
    model_->updateCurrentPreset();
    closeUnlessPinned();
}

void VLContraptionPresetWindow::store(int32_t number)
{
    // An empty place may be stored into, so the range is checked here instead of asking
    // holdsPreset. The bank is handed number - 1: store(5) passes 4, while recall(5) passes 5
    // unchanged.
    SignalProcessor* contraption = model_->contraption();
    if (contraption == nullptr || number < 1 || number > PresetBank::maximumPresetNumber)
        return;
    contraption->presetBank().storePreset(number - 1);
    model_->updateCurrentPreset();
    closeUnlessPinned();
}

void VLContraptionPresetWindow::clear(int32_t number)
{
    if (!holdsPreset(number))
        return;
    // Deleting uses the same 0-based place as storing. The window stays open afterwards, pinned or
    // not.
    model_->contraption()->presetBank().deletePreset(number - 1);
    model_->updateCurrentPreset();
}

void VLContraptionPresetWindow::tableWidgetDoubleClicked(const QModelIndex& index)
{
    if (index.isValid() && holdsPreset(index.row() + 1))
        recall(index.row() + 1);
}

void VLContraptionPresetWindow::itemRecallButtonClicked(int row)
{
    recall(row + 1);
}

void VLContraptionPresetWindow::itemStoreButtonClicked(int row)
{
    store(row + 1);
}

void VLContraptionPresetWindow::itemClearButtonClicked(int row)
{
    clear(row + 1);
}

QMenu* VLContraptionPresetWindow::buildTableMenu(int32_t number)
{
    // The actions carry no number of their own and read this member when triggered, so building
    // another menu redirects the actions of an earlier one. Their enabled states are fixed at this
    // moment too.
    menuNumber_ = number;
    const bool stored = holdsPreset(number);
    auto* menu = new QMenu(this);
    QAction* recallAction = menu->addAction(themedIcon(":/images/recall.png", nullptr, true),
                                            QStringLiteral("Recall"), this,
                                            &VLContraptionPresetWindow::recallActionTriggered);
    recallAction->setEnabled(stored);
    menu->setDefaultAction(recallAction);
    menu->addSeparator();
    menu->addAction(themedIcon(":/images/store.png", nullptr, true), QStringLiteral("Store"), this,
                    &VLContraptionPresetWindow::storeActionTriggered);
    menu->addAction(themedIcon(":/images/clear.png", nullptr, true), QStringLiteral("Clear"), this,
                    &VLContraptionPresetWindow::clearActionTriggered)
        ->setEnabled(stored);
    menu->addAction(QStringLiteral("Rename"), this, &VLContraptionPresetWindow::renameActionTriggered)
        ->setEnabled(stored);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Cut"), this, &VLContraptionPresetWindow::cutActionTriggered)->setEnabled(stored);
    menu->addAction(QStringLiteral("Copy"), this, &VLContraptionPresetWindow::copyActionTriggered)
        ->setEnabled(stored);
    menu->addAction(QStringLiteral("Paste"), this, &VLContraptionPresetWindow::pasteActionTriggered)
        ->setEnabled(canPaste());
    return menu;
}

void VLContraptionPresetWindow::presetTableContextMenuRequested(const QPoint& position)
{
    const QModelIndex index = table_->indexAt(position);
    if (!index.isValid())
        return;
    // The menu is the window's child: should the window go while the menu
    // runs (with its editor frame), the menu has gone with it.
    QPointer<QMenu> menu(buildTableMenu(index.row() + 1));
    // The menu is a popup of its own: its clicks must not close the window.
    removeFilter();
    QPointer<VLContraptionPresetWindow> self(this);
    menu->exec(table_->viewport()->mapToGlobal(position));
    if (self.isNull())
        return;
    delete menu.data();
    // An action may have closed the window while the menu ran. Installing the filter on a hidden
    // window would leave it watching the application.
    if (isVisible())
        installFilter();
}

void VLContraptionPresetWindow::recallActionTriggered()
{
    recall(menuNumber_);
}

void VLContraptionPresetWindow::storeActionTriggered()
{
    store(menuNumber_);
}

void VLContraptionPresetWindow::clearActionTriggered()
{
    clear(menuNumber_);
}

void VLContraptionPresetWindow::renameActionTriggered()
{
    if (holdsPreset(menuNumber_))
        table_->editRow(menuNumber_ - 1);
}

void VLContraptionPresetWindow::copyActionTriggered()
{
    if (!holdsPreset(menuNumber_))
        return;
    SignalProcessor* contraption = model_->contraption();
    VLClipboard& clipboard = VLClipboard::instance();
    // The clipping stays open from here to endPresetClipping, so nothing may return in between.
    // The wrapper element gives canPaste the class name without reading the preset itself.
    XmlWriter* writer = clipboard.beginPresetClipping();
    writer->beginElement(kSelectionElement);
    writer->stringAttribute(kClassAttribute, contraption->typeName());
    writer->closeStartTag();
    contraption->presetBank().writePresetXml(menuNumber_, *writer);
    writer->endElement();
    clipboard.endPresetClipping();
}

void VLContraptionPresetWindow::cutActionTriggered()
{
    if (!holdsPreset(menuNumber_))
        return;
    // The copy has to come first, as clear removes the preset it reads.
    copyActionTriggered();
    clear(menuNumber_);
}

bool VLContraptionPresetWindow::canPaste() const
{
    SignalProcessor* contraption = model_->contraption();
    // Pasting needs the pools of the enclosing patch, so a contraption whose context is not a
    // VLPatch cannot paste, whatever the clipboard holds.
    if (contraption == nullptr || dynamic_cast<VLPatch*>(contraption->context()) == nullptr)
        return false;
    VLClipboard& clipboard = VLClipboard::instance();
    if (!clipboard.hasPresetClipping())
        return false;
    const InstancePtr<DOM::Element> selection = clipboard.clippingElement();
    return selection && selection->getTagName() == kSelectionElement &&
           attributeAsString(selection, kClassAttribute) == contraption->typeName();
}

void VLContraptionPresetWindow::pasteActionTriggered()
{
    // The clipboard's text may come from anywhere: only a preset of this
    // contraption's class is read, and the bank's reader clamps its values
    // and passes over properties it does not know.
    if (!canPaste() || menuNumber_ < 1 || menuNumber_ > PresetBank::maximumPresetNumber)
        return;
    SignalProcessor* contraption = model_->contraption();
    const InstancePtr<DOM::Element> preset =
        findDescendantElement(VLClipboard::instance().clippingElement(), Preset::tagName());
    if (!preset)
        return;
    auto* patch = dynamic_cast<VLPatch*>(contraption->context());
    {
        // The scope must surround the reading of the XML; the block ends it before the model is
        // updated.
        PersistencePoolScope pools(patch->timeSignaturePool(), *patch->rhythmicUnitPool());
        Preset(&contraption->presetBank(), menuNumber_).readXml(preset, false);
    }
    model_->updateCurrentPreset();
}

VLContraptionPresetWindow* showContraptionPresetWindow(const QRect& buttonGlobal, SignalProcessor& contraption,
                                                       QWidget* frame, const QPoint& mouse)
{
    auto* window = new VLContraptionPresetWindow(&contraption, frame);
    // The size is set before the position is worked out, because the candidates depend on the
    // frame's width and height.
    window->resize(window->sizeHint());
    QScreen* screen = QGuiApplication::screenAt(mouse);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    window->move(presetWindowPosition(buttonGlobal, window->frameGeometry().size(), available));
    // The frame arrives as a plain QWidget, so the slot is looked up by name at run time. Without
    // the check, a frame lacking it would cause a failed connection and a warning.
    if (frame != nullptr && frame->metaObject()->indexOfSlot("updateUi()") >= 0)
        QObject::connect(window, SIGNAL(destroyed(QObject*)), frame, SLOT(updateUi()));
    window->show();
    window->setFocus();
    return window;
}

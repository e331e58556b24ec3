/*
 * Edits a VST plug-in either through its own window, embedded by way of X11, or through a generic
 * table with a slider per parameter. VstForm switches between the two: the custom editor lives in
 * a native child widget and is fed by an idle timer, while the table is filled by text queries and
 * refreshed where a property's change counter has moved. Plug-in queries can throw
 * VstPluginCrashException, which the form catches; an unhealthy plug-in gets a crash banner in
 * place of its editor. A native event filter reports clicks and resizes in the embedded window,
 * and a list of live forms routes the plug-in's size requests.
 */
#include "Qt/ContraptionEditors/Vst/VstForm.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtElision.h"
#include "Qt/VLQtFileDialogs.h"
#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/Widgets/VLSlider.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstAbi.h"
#include "VST/VstBankFile.h"
#include "VST/VstCrashRecord.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstSP.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32Process.h"

#include <QtCore/QPointer>
#include <QtCore/QTimerEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QActionGroup>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The pause between two idle calls, counted from the end of one to the start of the next, since
// timerEvent stops the timer during the call.
constexpr int kIdleIntervalMs = 50;
// rebuildProgramItems splits the programs by this size and updateCurrentVstProgramTick divides by
// it to find one again, so both have to use the same value.
constexpr int kProgramGroupSize = 128;
// Program items start at this index of the submenu. An action added to or removed from the fixed
// part in buildProgramMenu must be counted here, or rebuilding deletes the wrong items and the
// tick lands on the wrong one.
constexpr int kFixedMenuActions = 3; // the two bank actions and the separator
// The plug-in gets the full buffer to write into, although trimParameterText reads no more than
// the first 32 characters of it.
constexpr std::size_t kTextBufferBytes = 256;
constexpr int kTrimmedLength = 32;
// The widest and tallest window the toolkit places on the X server.
constexpr int kLargestEditorSide = 32767;

// Whether a size the plug-in gave is one a window can have.
bool isEditorSizePossible(int width, int height)
{
    // Both limits are inclusive: 1 x 32767 passes, 0 x 300 and 32768 x 300 do not.
    return width > 0 && height > 0 && width <= kLargestEditorSide && height <= kLargestEditorSide;
}

// The trimmed answer to one of the text queries about a parameter, asked
// with a cleared buffer; a fault raises VstPluginCrashException.
QString parameterText(GuardedVstPlugin& plugin, int32_t opcode, int index)
{
    // The zeros make an unanswered query read as an empty text.
    char buffer[kTextBufferBytes] = {};
    plugin.dispatcherOrThrow(opcode, index, 0, buffer);
    return trimParameterText(buffer);
}

// Every form alive, for the plug-ins' size requests.
std::vector<VstForm*>& liveForms()
{
    // The constructor adds a form and the destructor takes it out, so the pointers in the list
    // refer to existing forms. The list owns nothing.
    static std::vector<VstForm*> forms;
    return forms;
}

VstForm::FileDialogRunner& fileDialogRunner()
{
    // While this is empty, askBankFile runs the dialog's own exec().
    static VstForm::FileDialogRunner runner;
    return runner;
}

xcb_connection_t* xcbConnection()
{
    // Null stands for a platform without embedding, and callers test for it. The event filter
    // alone does not need to, because widgets join it only after a connection was found.
    if (!VstForm::canEmbedCustomEditors())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether window is root's descendant (or root itself).
bool isWindowInside(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    // Climbs from the window to its parents, one server round trip a step, at most 64 steps. It
    // ends with true on meeting root, and with false at a top-level window, whose parent is the
    // screen's root window, or when the server gives no answer because the window has gone.
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < 64; ++depth) {
        if (window == root)
            return true;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr)
            return false;
        // The reply is allocated by xcb and freed by the caller, so the two ids are copied out
        // first.
        const xcb_window_t parent = tree->parent;
        const xcb_window_t treeRoot = tree->root;
        free(tree);
        if (parent == treeRoot)
            return false;
        window = parent;
    }
    return false;
}

// The ConfigureNotify of the plug-in's window inside one of ours (we select
// SubstructureNotify on the embedding window): the plug-in resized its own
// window.
class EditorWindowEventFilter : public QAbstractNativeEventFilter
{
public:
    static EditorWindowEventFilter& instance()
    {
        // Made and installed at the first call, which needs the application object to exist, and
        // kept until the process ends. Widgets come and go through add and remove.
        static EditorWindowEventFilter* filter = [] {
            auto* made = new EditorWindowEventFilter;
            QCoreApplication::instance()->installNativeEventFilter(made);
            return made;
        }();
        return *filter;
    }

    void add(VstForm::Win32EditorParentWidget* widget) { widgets_.push_back(widget); }
    void remove(VstForm::Win32EditorParentWidget* widget) { std::erase(widgets_, widget); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || widgets_.empty())
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event another client sent on purpose. Masking it lets 0x96 count as
        // ConfigureNotify, 0x16, just like the server's own.
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CONFIGURE_NOTIFY) {
            auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // Equal ids mean that the window reports its own change, which is the toolkit's
            // business. A child's change selected through the parent carries the parent in event
            // and the child in window.
            if (configure->event == configure->window)
                return false;
            for (VstForm::Win32EditorParentWidget* widget : widgets_) {
                if (widget->windowHandle() == configure->event) {
                    widget->childConfigured();
                    // The toolkit dispatches by the event window and would
                    // take the child's geometry for our window's.
                    return true;
                }
            }
            return false;
        }
        if (type == XCB_BUTTON_PRESS) {
            // Our passive grab caught a click into the plug-in's window:
            // act on it, then let the click go on to the plug-in.
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            for (VstForm::Win32EditorParentWidget* widget : widgets_) {
                if (widget->windowHandle() != press->event)
                    continue;
                xcb_connection_t* connection = xcbConnection();
                // The grab is synchronous, so the pointer stays frozen until the event is allowed.
                // The replay is therefore sent and flushed before pressedInside starts its own
                // round trips to the server.
                xcb_allow_events(connection, XCB_ALLOW_REPLAY_POINTER, press->time);
                xcb_flush(connection);
                // A press that hit no child fell on our own window, beside the plug-in's, and goes
                // on to the toolkit.
                if (press->child != XCB_WINDOW_NONE) {
                    widget->pressedInside();
                    return true;
                }
                return false;
            }
        }
        return false;
    }

private:
    std::vector<VstForm::Win32EditorParentWidget*> widgets_;
};

// The editor builder of each scanned plug-in, and the size requests of the
// plug-ins routed to their forms.
class VstEditorBuilders final : public VstEditorBuilderHook
{
public:
    void registerVstEditorBuilder(const std::string& id) override
    {
        // The registration receives a bare pointer to the builder, so the two are kept together in
        // one entry for as long as the registration exists.
        auto builder = std::make_unique<ConstructorImpl<VLContraptionEditorContentWidget, VstForm>>(id);
        auto registration = std::make_unique<EditorBuilderRegistration>(builder.get());
        entries_.push_back(Entry{std::move(builder), std::move(registration)});
    }

    void unregisterVstEditorBuilders() override
    {
        // Works from the last entry to the first, and takes a builder out of the registry before
        // pop_back destroys it.
        while (!entries_.empty()) {
            unregisterEditorBuilderQuietly(entries_.back().registration.get());
            entries_.pop_back();
        }
    }

    intptr_t resizeVstEditor(VstSP& contraption, int32_t width, int32_t height) override
    {
        return resizeVstEditorOfContraption(contraption, width, height);
    }

private:
    // Members are destroyed in reverse order of declaration, so the registration goes before the
    // builder it points to. Swapping the two would break that.
    struct Entry
    {
        std::unique_ptr<ConstructorImpl<VLContraptionEditorContentWidget, VstForm>> builder;
        std::unique_ptr<EditorBuilderRegistration> registration;
    };
    std::vector<Entry> entries_;
};

} // namespace

// Reads at most 32 characters, so a longer text is cut before it is trimmed, and no terminator is
// needed within them. Two spaces, "-6.0 dB" and one space give length 10; begin moves to 2 and
// length back to 9, leaving the 7 characters between. A text of spaces alone becomes empty, as the
// second loop stops at begin. Bytes are taken as Latin-1.
QString trimParameterText(const char* buffer)
{
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(kTrimmedLength) && buffer[length] != '\0')
        ++length;
    std::size_t begin = 0;
    while (begin < length && buffer[begin] == ' ')
        ++begin;
    while (length > begin && buffer[length - 1] == ' ')
        --length;
    return QString::fromLatin1(buffer + begin, static_cast<qsizetype>(length - begin));
}

void installVstEditorBuilders()
{
    // Static because the hook is given its address, which has to stay valid after this function
    // returns.
    static VstEditorBuilders builders;
    setVstEditorBuilderHook(&builders);
}

// Returns 1 once a live form of the contraption is found and 0 for an impossible size or when no
// form is open. The search ends at the first match.
intptr_t resizeVstEditorOfContraption(VstSP& contraption, int width, int height)
{
    if (!isEditorSizePossible(width, height))
        return 0;
    for (VstForm* form : liveForms()) {
        if (&form->vstSP() == &contraption) {
            form->setCustomEditorSize(width, height);
            return 1;
        }
    }
    return 0;
}

// ---- The table model ------------------------------------------------------------

GenericVstEditorTableModel::GenericVstEditorTableModel(int rows, QObject* parent) : QAbstractTableModel(parent)
{
    // The four lists run in parallel, one entry per row in each. Nothing adds rows later, so the
    // row count stays what it was here, and the setters index the lists without a range check.
    for (int row = 0; row < rows; ++row) {
        names_.append(QString());
        toolTipNames_.append(QString());
        displayTexts_.append(QString());
        labels_.append(QString());
    }
}

int GenericVstEditorTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

int GenericVstEditorTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant GenericVstEditorTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= names_.size())
        return {};
    const int row = index.row();
    if (role == Qt::DisplayRole) {
        // Column 1 falls through to the empty default: it shows the slider, which the view lays
        // over the cell.
        switch (index.column()) {
        case 0:
            return names_[row];
        case 2:
            return displayTexts_[row];
        case 3:
            return labels_[row];
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == 0 && !toolTipNames_[row].isEmpty())
        return toolTipNames_[row];
    return {};
}

Qt::ItemFlags GenericVstEditorTableModel::flags(const QModelIndex&) const
{
    // Cells are neither selectable nor editable; values change through the sliders.
    return Qt::ItemIsEnabled;
}

void GenericVstEditorTableModel::setText(QStringList& texts, int row, int column, const QString& text)
{
    // An unchanged text sends no signal, so refreshing the whole table repaints just the cells
    // that differ.
    if (texts[row] == text)
        return;
    texts[row] = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

void GenericVstEditorTableModel::setName(int row, const QString& text)
{
    setText(names_, row, 0, text);
}

void GenericVstEditorTableModel::setToolTipName(int row, const QString& text)
{
    if (toolTipNames_[row] == text)
        return;
    // A tool tip that would repeat the visible name is stored as empty, which data() treats as
    // none. The comparison uses the current name, so setName has to come before this.
    toolTipNames_[row] = text == names_[row] ? QString() : text;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell);
}

void GenericVstEditorTableModel::setDisplayText(int row, const QString& text)
{
    setText(displayTexts_, row, 2, text);
}

void GenericVstEditorTableModel::setLabel(int row, const QString& text)
{
    setText(labels_, row, 3, text);
}

// ---- The table view -------------------------------------------------------------

GenericVstEditorTableView::GenericVstEditorTableView(VstForm* form) : VLItemsAndWidgetsTableView(form) {}

// The view finds its form through its QObject parent, so it must stay a direct child of it. Adding
// it to innerLayout_ keeps this true, because that layout belongs to the form.
VstForm* GenericVstEditorTableView::form() const
{
    auto* owner = dynamic_cast<VstForm*>(parent());
    VL_ASSERT_MSG(owner != nullptr, "dynamic_cast<VstForm*>(parent()) != 0");
    return owner;
}

void GenericVstEditorTableView::createRowWidgets(QWidget** widgets, int widgetCount, QWidget* parent, int row,
                                                 int, int width, int height)
{
    VstForm* owner = form();
    VL_ASSERT_MSG(widgetCount == 1, "widgetCount == 1");
    // The view's column 1 is set up with one widget a cell, hence the single entry. The slider
    // fills the whole cell.
    VLSlider* slider = owner->createParameterSlider(parent, row);
    slider->setGeometry(0, 0, width, height);
    widgets[0] = slider;
}

void GenericVstEditorTableView::updateRowWidgets(QWidget** widgets, int widgetCount, int row, int)
{
    VstForm* owner = form();
    VL_ASSERT_MSG(widgetCount == 1, "widgetCount == 1");
    auto* slider = dynamic_cast<VLSlider*>(widgets[0]);
    VL_ASSERT_MSG(slider != nullptr, "slider != 0");
    owner->updateParameterSlider(slider, row);
}

void GenericVstEditorTableView::refreshRows(int firstRow, int endRow)
{
    form()->refreshParameterDisplays(firstRow, endRow);
}

// ---- The native window ----------------------------------------------------------

VstForm::Win32EditorParentWidget::Win32EditorParentWidget(VstForm* form) : QWidget(form), form_(form)
{
    // The ancestors stay without windows of their own, so the X window hangs directly in the
    // nearest native one and does not follow when a widget in between moves;
    // placeNativeEditorWindow makes up for that. The paint attributes, together with the null
    // paint engine, keep the toolkit from drawing over the plug-in.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_PaintOnScreen);
    setFocusPolicy(Qt::StrongFocus);
    // The size the plug-in gets until it names one.
    setFixedSize(100, 100);
    // Asking for the id is what creates the X window. It comes after the attributes, which govern
    // that creation, and before the requests below that need the handle.
    handle_ = static_cast<uint32_t>(winId());
    if (xcb_connection_t* connection = xcbConnection()) {
        // The plug-in's own resizing of its window shows as a ConfigureNotify
        // of a child; added to what the toolkit selects.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, handle_), nullptr);
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (attributes != nullptr) {
            // Setting the event mask replaces this client's whole selection on the window, so the
            // toolkit's present mask is read and kept. Without it the toolkit would stop receiving
            // its own events there.
            mask |= attributes->your_event_mask;
            free(attributes);
        }
        xcb_change_window_attributes(connection, handle_, XCB_CW_EVENT_MASK, &mask);
        // A click into the plug-in's window activates this grab first; the
        // filter replays it to the plug-in.
        xcb_grab_button(connection, 0, handle_, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
                        XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
        xcb_flush(connection);
        EditorWindowEventFilter::instance().add(this);
    }
}

VstForm::Win32EditorParentWidget::~Win32EditorParentWidget()
{
    // Uses the same condition as the constructor's add, so a widget leaves the filter before its
    // pointer goes stale.
    if (xcbConnection() != nullptr)
        EditorWindowEventFilter::instance().remove(this);
}

QPaintEngine* VstForm::Win32EditorParentWidget::paintEngine() const
{
    // The plug-in paints the window; the toolkit never does.
    return nullptr;
}

bool VstForm::Win32EditorParentWidget::holdsInputFocus() const
{
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr || handle_ == 0)
        return false;
    // Asks the server instead of the toolkit, because the plug-in's windows are not widgets and
    // the toolkit does not know when one of them has the focus.
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus == nullptr)
        return false;
    const xcb_window_t window = focus->focus;
    free(focus);
    return isWindowInside(connection, window, handle_);
}

void VstForm::Win32EditorParentWidget::childConfigured()
{
    // Queued, so that it runs after the plug-in's own resizing has finished.
    QMetaObject::invokeMethod(form_, &VstForm::notifyWin32ContentWidgetResized, Qt::QueuedConnection);
}

void VstForm::Win32EditorParentWidget::pressedInside()
{
    // The parent is the form and the grandparent normally the editor frame. The toolkit does not
    // see clicks that land in the plug-in's window, so raising and selecting the frame is done by
    // hand.
    QWidget* grandparent = parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr;
    if (grandparent == nullptr)
        return;
    if (auto* frame = qobject_cast<VLContraptionEditorFrame*>(grandparent))
        frame->raiseAndSelect();
    else
        grandparent->raise();
    // With the focus already somewhere inside, the plug-in's own choice of window is left alone.
    if (holdsInputFocus())
        return;
    setFocus(Qt::MouseFocusReason);
    // Keys go to the plug-in's window under the pointer.
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr)
        return;
    xcb_window_t target = handle_;
    // Steps down from our window to the child under the pointer, up to 16 levels, and stops at the
    // deepest one. If there is no child, target stays handle_ and the focus set above stands.
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, target), nullptr);
        if (pointer == nullptr)
            break;
        const xcb_window_t child = pointer->child;
        free(pointer);
        if (child == XCB_WINDOW_NONE)
            break;
        target = child;
    }
    if (target != handle_) {
        // Should the focused window vanish, the server passes the focus to its parent, which keeps
        // the keys inside the editor.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

bool VstForm::Win32EditorParentWidget::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Accepting a ShortcutOverride makes the toolkit deliver the key as ordinary input, so typing
    // into the plug-in does not trigger the program's shortcuts.
    if (event->type() == QEvent::ShortcutOverride && (hasFocus() || holdsInputFocus())) {
        event->accept();
        return true;
    }
    return handled;
}

// ---- The form -------------------------------------------------------------------

bool VstForm::canEmbedCustomEditors()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

VstForm::FileDialogRunner VstForm::setFileDialogRunner(FileDialogRunner runner)
{
    // The earlier runner is handed back so that the caller can restore it; an empty one brings
    // back the dialog's own exec().
    FileDialogRunner previous = std::move(fileDialogRunner());
    fileDialogRunner() = std::move(runner);
    return previous;
}

VstForm::VstForm(QWidget* parent, ContraptionView* view)
    : VLContraptionEditorContentWidget(parent, view), vstSP_(dynamic_cast<VstSP*>(&view->contraption()))
{
    VL_ASSERT_MSG(vstSP_ != nullptr, "vstSP_ != 0");
    // Done before the editor opens, because a plug-in may ask for a size from within effEditOpen,
    // and that request finds the form through this list.
    liveForms().push_back(this);
    const AEffect* effect = vstSP_->effect();
    const bool hasEditor = effect != nullptr && (effect->flags & effFlagsHasEditor) != 0;
    // The plug-in's own editor is the default where there is one. A stored choice of the generic
    // editor or a platform other than xcb overrides it.
    customEditorMode_ = hasEditor && !(view->hasUseVstDefaultEditor() && view->useVstDefaultEditor()) &&
                        canEmbedCustomEditors();

    setUserResizable(true);
    view->setPersistEditorSize(true);

    // The inner column holds the native widget or the table, and the crash banner goes into the
    // outer row. The size constraint passes the contents' minimum and maximum on to the form.
    outerLayout_ = new QHBoxLayout(this);
    outerLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    outerLayout_->setContentsMargins(0, 0, 0, 0);
    outerLayout_->setSpacing(0);
    innerLayout_ = new QVBoxLayout;
    innerLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    innerLayout_->setContentsMargins(0, 0, 0, 0);
    innerLayout_->setSpacing(0);
    outerLayout_->addLayout(innerLayout_);

    QMenu* menu = editorMenu();
    // For a plug-in without an editor both actions stay null, which is why their other uses test
    // them first.
    if (hasEditor) {
        menu->addSeparator();
        auto* group = new QActionGroup(this);
        group->setExclusive(true);
        genericEditorAction_ = new QAction(QStringLiteral("Generic Editor"), this);
        genericEditorAction_->setCheckable(true);
        customEditorAction_ = new QAction(QStringLiteral("Custom Editor"), this);
        customEditorAction_->setCheckable(true);
        // Only the xcb platform can embed the plug-in's window.
        customEditorAction_->setEnabled(canEmbedCustomEditors());
        group->addAction(genericEditorAction_);
        group->addAction(customEditorAction_);
        connect(genericEditorAction_, &QAction::triggered, this, &VstForm::switchToGenericEditor);
        connect(customEditorAction_, &QAction::triggered, this, &VstForm::switchToEmbeddedCustomEditor);
        menu->addAction(genericEditorAction_);
        menu->addAction(customEditorAction_);
    }
    buildProgramMenu(menu);

    // Comes after the menu is built, since both functions tick their action there.
    if (customEditorMode_)
        showCustomEditor();
    else
        showGenericEditor();
}

VstForm::~VstForm()
{
    // The editor is closed while the form is still intact and listed. The listener has to go as
    // well, or the notifier would call a destroyed form.
    stopIdleTimer();
    closeCustomEditor();
    setNameListener(false);
    parameterEntries_.clear();
    std::erase(liveForms(), this);
}

int VstForm::parameterCount() const
{
    // The contraption has a property for each parameter its plug-in type had
    // when first loaded; this instance may report another count, or change
    // it later. A row needs its property.
    const AEffect* effect = vstSP_->effect();
    // A missing effect or a negative count gives no rows. With 12 parameters reported and 10
    // properties the table gets 10 rows.
    const int reported = effect != nullptr ? std::max(effect->numParams, 0) : 0;
    return std::min(reported, static_cast<int>(vstSP_->propertyTableRep().propertyCount()));
}

int VstForm::programCount() const
{
    return vstSP_->effect() != nullptr ? vstSP_->programCount() : 0;
}

bool VstForm::eventFilter(QObject* watched, QEvent* event)
{
    // An ancestor that moves or resizes, as the canvas does when the desk scrolls, does not move
    // the native window, so it is placed and clipped again.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && customEditorParentWidget_ != nullptr &&
        std::find(watchedAncestors_.begin(), watchedAncestors_.end(), watched) != watchedAncestors_.end())
        placeNativeEditorWindow();
    return VLContraptionEditorContentWidget::eventFilter(watched, event);
}

void VstForm::watchAncestors(bool watch)
{
    // Old filters are removed first, so calling this twice does not register an ancestor twice.
    for (QWidget* ancestor : watchedAncestors_)
        ancestor->removeEventFilter(this);
    watchedAncestors_.clear();
    if (!watch)
        return;
    // The top-level window is left out: the native window is its child on the server and moves
    // along with it.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr && !ancestor->isWindow();
         ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watchedAncestors_.push_back(ancestor);
    }
}

void VstForm::placeNativeEditorWindow()
{
    // A change of the native widget's own geometry makes the toolkit place
    // its window anew from the ancestors' positions and clip it to their
    // visible parts.
    QWidget* editor = customEditorParentWidget_;
    // Moving to the same position would change nothing and be skipped, so the widget goes one
    // pixel aside and back.
    const QPoint position = editor->pos();
    editor->move(position + QPoint(1, 0));
    editor->move(position);
    // Only what the ancestors show of it: the plug-in must not draw over the
    // pane's scroll bars or outside the pane.
    QRect visible = editor->rect();
    for (QWidget* ancestor = editor->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        // The ancestor's rectangle is expressed in the editor's coordinates and intersected. If a
        // 400 pixel wide editor begins 50 pixels left of a 300 pixel wide viewport, the viewport's
        // origin maps to x = 50 and columns 50 to 349 remain.
        visible &= QRect(editor->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow())
            break;
    }
    // An empty region would mean no mask at all, so a fully hidden editor gets a single pixel
    // outside its own area instead, which shows nothing.
    if (visible == editor->rect())
        editor->clearMask();
    else if (visible.isEmpty())
        editor->setMask(QRegion(-1, -1, 1, 1));
    else
        editor->setMask(QRegion(visible));
}

void VstForm::startIdleTimer()
{
    // The value -1 means that no timer runs. The test keeps a second start from leaving a timer
    // whose id is lost.
    if (idleTimerId_ == -1)
        idleTimerId_ = startTimer(kIdleIntervalMs);
}

void VstForm::stopIdleTimer()
{
    if (idleTimerId_ != -1) {
        killTimer(idleTimerId_);
        idleTimerId_ = -1;
    }
}

void VstForm::setNameListener(bool registered)
{
    // The flag makes repeated calls harmless, so callers need not know the present state. The form
    // listens while the table is in use, and stops on the switch to the custom editor and on
    // destruction.
    if (registered == nameListenerRegistered_)
        return;
    auto& notifier = vstSP_->dynamicPropertyNamesChangedNotifier();
    if (registered)
        notifier.addListener(this, &VstForm::dynamicPropertyNamesChanged);
    else
        notifier.removeListener(this, &VstForm::dynamicPropertyNamesChanged);
    nameListenerRegistered_ = registered;
}

void VstForm::dynamicPropertyNamesChanged(const SignalProcessor::DynamicPropertyNamesChangedNotification&)
{
    if (tableModel_ != nullptr)
        refreshAllParameters();
}

// ---- Switching ----

void VstForm::switchToEmbeddedCustomEditor()
{
    // Choosing the ticked item again does nothing, and after a crash there is no way back to the
    // plug-in's window.
    if (customEditorMode_ || !canEmbedCustomEditors() || crashBannerShown_)
        return;
    // The table is hidden, not deleted, so a later switch back reuses it with its model.
    setNameListener(false);
    if (tableView_ != nullptr)
        tableView_->hide();
    showCustomEditor();
}

void VstForm::switchToGenericEditor()
{
    if (!customEditorMode_)
        return;
    closeCustomEditor();
    showGenericEditor();
}

// ---- The custom editor ----

void VstForm::showCustomEditor()
{
    VL_ASSERT_MSG(customEditorParentWidget_ == nullptr, "!customEditorParentWidget_");
    // The plug-in dictates the size in this mode, so the user cannot resize the frame and the size
    // is not stored with the view. showGenericEditor reverses both.
    setUserResizable(false);
    view()->setPersistEditorSize(false);
    // The generic table's size limits are not the plug-in's.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    customEditorParentWidget_ = new Win32EditorParentWidget(this);
    customEditorParentWidget_->setAutoFillBackground(false);
    customEditorParentWidget_->show();
    innerLayout_->addWidget(customEditorParentWidget_);
    watchAncestors(true);

    // Calls into the plug-in are bracketed by these resets, so that neither side goes on with a
    // floating-point mode left by the other.
    resetFpuControlWord();
    try {
        int width = 0;
        int height = 0;
        // The size is asked before opening and once more afterwards, as a plug-in may not know it
        // until its editor exists. The second answer is applied if there was no first one or it
        // differs: 640 x 480 twice resizes once.
        const bool first = customEditorRect(width, height);
        if (first)
            setCustomEditorSize(width, height);
        // The X window id is the pointer the plug-in gets.
        vstSP_->plugin().dispatcherOrThrow(
            effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(customEditorParentWidget_->windowHandle())));
        int secondWidth = 0;
        int secondHeight = 0;
        if (customEditorRect(secondWidth, secondHeight) &&
            (!first || secondWidth != width || secondHeight != height))
            setCustomEditorSize(secondWidth, secondHeight);
    } catch (const VstPluginCrashException&) {
    }
    resetFpuControlWord();
    startIdleTimer();
    if (customEditorAction_ != nullptr)
        customEditorAction_->setChecked(true);
    // Set after a crash in the calls above as well, because the native widget exists by then and
    // has to be taken down by closeCustomEditor.
    customEditorMode_ = true;
}

bool VstForm::customEditorRect(int& width, int& height)
{
    if (!vstSP_->isHealthy())
        return false;
    // The plug-in answers with a pointer to a rectangle of its own, so the values are read at once
    // and nothing is freed. On a false result width and height are unchanged.
    ERect* rect = nullptr;
    vstSP_->plugin().dispatcherOrThrow(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

void VstForm::setCustomEditorSize(int width, int height)
{
    // The size is the plug-in's word: an empty one would unmap the window
    // the plug-in draws into.
    if (customEditorParentWidget_ == nullptr || !isEditorSizePossible(width, height))
        return;
    // Equal minimum and maximum keep the layouts from stretching or shrinking the plug-in's
    // window.
    customEditorParentWidget_->setMinimumSize(width, height);
    customEditorParentWidget_->setMaximumSize(width, height);
    customEditorParentWidget_->resize(width, height);
    placeNativeEditorWindow();
    // The new limits must reach the frame's layout before the frame resizes,
    // or the old ones clamp it.
    innerLayout_->invalidate();
    outerLayout_->invalidate();
    outerLayout_->activate();
    // Limits travel outwards, from the form's layouts to the frame's, and the frame resizes last.
    // Under another kind of parent the native widget alone is resized.
    if (auto* frame = qobject_cast<VLContraptionEditorFrame*>(parentWidget())) {
        if (frame->layout() != nullptr) {
            frame->layout()->invalidate();
            frame->layout()->activate();
        }
        frame->resizeToContent(width, height);
    }
}

void VstForm::closeCustomEditor()
{
    // Stopped before the editor closes, so that no idle call reaches a closed editor. Calling this
    // without an open editor does nothing more.
    stopIdleTimer();
    if (customEditorParentWidget_ == nullptr)
        return;
    resetFpuControlWord();
    // The plug-in lets go of its window before the window goes.
    try {
        vstSP_->plugin().dispatcherOrThrow(effEditClose);
    } catch (const VstPluginCrashException&) {
    }
    // Runs after a crash in effEditClose too, so the native widget is removed in either case.
    watchAncestors(false);
    delete customEditorParentWidget_;
    customEditorParentWidget_ = nullptr;
    // Sends the requests still buffered, the window's destruction among them, without waiting for
    // the next event.
    if (xcb_connection_t* connection = xcbConnection())
        xcb_flush(connection);
    resetFpuControlWord();
}

void VstForm::notifyWin32ContentWidgetResized()
{
    // The call was queued, so the editor may have been closed in the meantime.
    if (customEditorParentWidget_ == nullptr)
        return;
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr)
        return;
    // The plug-in resized its own window, the child of ours: follow it.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
        connection, xcb_query_tree(connection, customEditorParentWidget_->windowHandle()), nullptr);
    if (tree == nullptr)
        return;
    int width = -1;
    int height = -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    // Takes the first child whose geometry can be read; width leaves -1 then and ends the loop.
    for (int i = 0; i < count && width < 0; ++i) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        if (geometry != nullptr) {
            width = geometry->width;
            height = geometry->height;
            free(geometry);
        }
    }
    free(tree);
    // The comparison ends the exchange: once our widget has the size of the plug-in's window,
    // further notifications cause no more resizing.
    if (width > 0 && height > 0 &&
        (width != customEditorParentWidget_->width() || height != customEditorParentWidget_->height()))
        setCustomEditorSize(width, height);
}

void VstForm::showMacFloatingVstEditor() {}

void VstForm::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != idleTimerId_) {
        VLContraptionEditorContentWidget::timerEvent(event);
        return;
    }
    if (!vstSP_->isHealthy())
        return;
    resetFpuControlWord();
    // A plug-in running a message loop inside its idle call gets no idle
    // calls within it; the interval counts from the end of each call.
    stopIdleTimer();
    try {
        vstSP_->plugin().dispatcherOrThrow(effEditIdle);
    } catch (const VstPluginCrashException&) {
    }
    // The idle call may have crashed the plug-in, or events handled within it may have closed the
    // editor, so both are checked again before the timer restarts.
    if (vstSP_->isHealthy() && customEditorParentWidget_ != nullptr)
        startIdleTimer();
    resetFpuControlWord();
}

void VstForm::showEvent(QShowEvent* event)
{
    VLContraptionEditorContentWidget::showEvent(event);
    // A crash during construction was caught there without a message; showing the form is the
    // first chance to tell the user.
    updateCrashBanner();
}

QSize VstForm::preferredSize() const
{
    // The invalid size says that the form has no wish of its own; the plug-in's size has been
    // applied directly.
    if (customEditorMode_ || tableView_ == nullptr)
        return QSize(-1, -1);
    // Asks for room for at most 8 rows. With 20 rows of 18 pixels and no margins the height is 8 *
    // 18 + 1 = 145. Without rows the view's general row height stands in, though it is then
    // multiplied by zero.
    const int rows = std::min(tableView_->rowCount(), 8);
    const QMargins margins = contentsMargins();
    const int rowHeight = tableView_->rowCount() > 0 ? tableView_->QTableView::rowHeight(0) : tableView_->rowHeight();
    return QSize(tableView_->minimumWidth(), rows * rowHeight + margins.top() + margins.bottom() + 1);
}

ParameterAtPosition VstForm::parameterForWidget(QWidget*, QEvent* event)
{
    ParameterAtPosition result;
    if (customEditorMode_ || tableView_ == nullptr)
        return result;
    QPoint global;
    // The position comes from the event if it is a context menu or mouse event, and from the
    // cursor otherwise. The column plays no part: a point anywhere on a row finds that row's
    // parameter.
    if (auto* context = dynamic_cast<QContextMenuEvent*>(event))
        global = context->globalPos();
    else if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
        global = mouse->globalPosition().toPoint();
    else
        global = QCursor::pos();
    const QPoint local = tableView_->viewport()->mapFromGlobal(global);
    if (!tableView_->viewport()->rect().contains(local))
        return result;
    const int row = tableView_->rowAt(local.y());
    // rowAt gives -1 below the last row. The upper check keeps the row within the entries.
    if (row < 0 || row >= static_cast<int>(parameterEntries_.size()))
        return result;
    result.identity = ControllableParameterSpec(vstSP_, row);
    result.offersSetValueDialog = true;
    result.found = true;
    return result;
}

ParameterAtPosition VstForm::parameterAtPosition(QContextMenuEvent* event)
{
    ParameterAtPosition result = parameterForWidget(nullptr, event);
    if (!result.found)
        return VLContraptionEditorContentWidget::parameterAtPosition(event);
    return result;
}

// ---- The crash banner ----

void VstForm::updateCrashBanner()
{
    // The flag makes the banner appear once, however often uiUpdated and showEvent call this.
    if (vstSP_->isHealthy() || crashBannerShown_)
        return;
    crashBannerShown_ = true;
    stopIdleTimer();
    if (tableView_ != nullptr)
        tableView_->hide();
    // Hidden rather than deleted: closeCustomEditor still has to deal with the widget when the
    // form goes.
    if (customEditorParentWidget_ != nullptr)
        customEditorParentWidget_->hide();
    if (genericEditorAction_ != nullptr)
        genericEditorAction_->setEnabled(false);
    if (customEditorAction_ != nullptr)
        customEditorAction_->setEnabled(false);
    if (programsAction_ != nullptr)
        programsAction_->setEnabled(false);
    // The table's size limits no longer apply.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    crashLabel_ = new QLabel(QStringLiteral("VST plugin crashed."), this);
    outerLayout_->addWidget(crashLabel_);
    outerLayout_->addSpacing(5);
    crashInfoButton_ = new QPushButton(QStringLiteral("More Info..."), this);
    connect(crashInfoButton_, &QPushButton::clicked, this, &VstForm::showCrashInfo);
    outerLayout_->addWidget(crashInfoButton_);
    outerLayout_->setContentsMargins(10, 10, 10, 10);
    outerLayout_->addStretch();
}

void VstForm::showCrashInfo()
{
    showVstCrashInformationDialog(*vstSP_);
}

// ---- The generic table ----

void VstForm::showGenericEditor()
{
    setUserResizable(true);
    view()->setPersistEditorSize(true);
    // The table is made at the first use and kept across switches, so this part runs once for a
    // form.
    if (tableView_ == nullptr) {
        tableView_ = new GenericVstEditorTableView(this);
        tableModel_ = new GenericVstEditorTableModel(parameterCount(), this);
        tableView_->setModel(tableModel_);
        tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tableView_->horizontalHeader()->hide();
        tableView_->verticalHeader()->hide();
        tableView_->setSelectionMode(QAbstractItemView::NoSelection);
        tableView_->setFocusPolicy(Qt::NoFocus);
        tableView_->setAutoScroll(false);
        // Column 1 holds one widget a row and stretches. The other three are plain text, and
        // fitGenericColumns gives them fixed widths.
        tableView_->setColumnDisplayMode(0, VLItemsAndWidgetsTableView::Default, 0, 0);
        tableView_->setColumnDisplayMode(1, VLItemsAndWidgetsTableView::CellWidget, 1,
                                         VLItemsAndWidgetsTableView::StretchSection);
        tableView_->setColumnDisplayMode(2, VLItemsAndWidgetsTableView::Default, 0, 0);
        tableView_->setColumnDisplayMode(3, VLItemsAndWidgetsTableView::Default, 0, 0);
        tableView_->viewport()->installEventFilter(this);
        innerLayout_->addWidget(tableView_);
    }
    // The model's rows are fixed when it is made.
    parameterEntries_.resize(static_cast<std::size_t>(tableModel_->rowCount()));
    refreshAllParameters();
    fitGenericColumns();
    // Follows fitGenericColumns, which settles the table's size first.
    setMaximumSize(tableView_->maximumSize());
    if (genericEditorAction_ != nullptr)
        genericEditorAction_->setChecked(true);
    tableView_->show();
    setNameListener(true);
    customEditorMode_ = false;
}

void VstForm::refreshAllParameters()
{
    const int first = tableView_ != nullptr ? tableView_->firstVisibleRow() : 0;
    const int end = tableView_ != nullptr ? tableView_->lastVisibleRow() : 0;
    // The plug-in may report more or fewer parameters than when the model was made; the smaller
    // count keeps both the queries and the rows within range.
    const int count = std::min(parameterCount(), static_cast<int>(parameterEntries_.size()));
    GuardedVstPlugin& plugin = vstSP_->plugin();
    VstPropertyTableRep& rep = vstSP_->propertyTableRep();
    resetFpuControlWord();
    try {
        for (int i = 0; i < count; ++i) {
            ParameterEntry& entry = parameterEntries_[static_cast<std::size_t>(i)];
            entry.property = dynamic_cast<DoubleProperty*>(rep.property(i));
            VL_ASSERT_MSG(entry.property != nullptr, "prop_ != 0");
            // Noted before the texts are asked for, so a change that arrives during the queries
            // still counts as new at the next update.
            entry.lastSeenChangeCount = entry.property->changeCounter();
            tableModel_->setName(i, parameterText(plugin, effGetParamName, i));
            tableModel_->setDisplayText(i, parameterText(plugin, effGetParamDisplay, i));
            tableModel_->setLabel(i, parameterText(plugin, effGetParamLabel, i));
            // Sliders are updated for visible rows, where a widget exists. The texts are fetched
            // for all rows, as the column widths depend on them.
            if (i >= first && i < end && tableView_ != nullptr) {
                if (QWidget* widget = tableView_->rowWidget(1, i)) {
                    auto* slider = dynamic_cast<VLSlider*>(widget);
                    VL_ASSERT_MSG(slider != nullptr, "slider != 0");
                    slider->setValue(plugin.getParameterOrThrow(i));
                }
            }
        }
    } catch (const VstPluginCrashException&) {
    }
    resetFpuControlWord();
    // A separate pass after the names, because setToolTipName compares with the name already
    // shown.
    for (int i = 0; i < count; ++i)
        tableModel_->setToolTipName(i, QString::fromStdString(vstSP_->propertyName(i)));
}

void VstForm::fitGenericColumns()
{
    const QFontMetrics metrics(tableView_->font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int margin = 2 * digit;
    int nameWidth = 10 * digit;
    int labelWidth = 10 * digit;
    const int displayWidth = 10 * digit + 6;
    for (int row = 0; row < tableModel_->rowCount(); ++row) {
        // With digits 7 pixels wide a name column is at least 70; a name of 90 pixels needs 90 +
        // 14 = 104, and the final 6 make it 110. The display column stays at 76, so changing
        // values do not shift the layout.
        nameWidth = std::max(nameWidth, metrics.horizontalAdvance(tableModel_->name(row)) + margin);
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(tableModel_->label(row)) + margin);
    }
    nameWidth += 6;
    labelWidth += 6;
    QHeaderView* header = tableView_->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    tableView_->setColumnWidth(0, nameWidth);
    tableView_->setColumnWidth(2, displayWidth);
    tableView_->setColumnWidth(3, labelWidth);
    tableView_->setSizeForRowCount(3);
}

VLSlider* VstForm::createParameterSlider(QWidget* parent, int row)
{
    auto* slider = new VLSlider(parent);
    connect(slider, &VLSlider::valueChanged, this, &VstForm::sliderValueChanged);
    slider->installEventFilter(this);
    // The slider is not told its row for later: sliderValueChanged looks it up in the table when
    // the value changes.
    updateParameterSlider(slider, row);
    return slider;
}

void VstForm::updateParameterSlider(VLSlider* slider, int row)
{
    resetFpuControlWord();
    try {
        // The value comes from the plug-in, not from the property. After a crash the slider keeps
        // the position it had.
        slider->setValue(vstSP_->plugin().getParameterOrThrow(row));
    } catch (const VstPluginCrashException&) {
    }
    resetFpuControlWord();
}

bool VstForm::takeParameterChange(int row)
{
    ParameterEntry& entry = parameterEntries_[static_cast<std::size_t>(row)];
    // Compares the counter for inequality, so several changes between two calls count as one. With
    // 7 last seen and the counter at 9 this returns true and notes 9; the next call returns false.
    // An entry not yet filled counts as unchanged.
    if (entry.property == nullptr || entry.property->changeCounter() == entry.lastSeenChangeCount)
        return false;
    entry.lastSeenChangeCount = entry.property->changeCounter();
    return true;
}

void VstForm::refreshParameterDisplays(int first, int end)
{
    resetFpuControlWord();
    // Both ends are clamped to the entries, so a caller may pass a range reaching beyond the
    // table.
    end = std::min(end, static_cast<int>(parameterEntries_.size()));
    for (int row = std::max(first, 0); row < end; ++row) {
        if (!takeParameterChange(row))
            continue;
        // A crash leaves the cleared buffer's empty text.
        QString text;
        // The try block lies inside the loop, so a failure in one row does not end the pass over
        // the others.
        try {
            text = parameterText(vstSP_->plugin(), effGetParamDisplay, row);
        } catch (const VstPluginCrashException&) {
        }
        tableModel_->setDisplayText(row, text);
    }
    resetFpuControlWord();
}

void VstForm::uiUpdated()
{
    updateCrashBanner();
    if (!vstSP_->isHealthy() || customEditorMode_ || tableView_ == nullptr)
        return;
    const int first = tableView_->firstVisibleRow();
    // Work is limited to the rows in sight. A change in another row is not taken here, so it is
    // still pending when that row is refreshed.
    const int end = std::min(tableView_->lastVisibleRow(), static_cast<int>(parameterEntries_.size()));
    for (int row = std::max(first, 0); row < end; ++row) {
        if (!takeParameterChange(row))
            continue;
        resetFpuControlWord();
        try {
            tableModel_->setDisplayText(row, parameterText(vstSP_->plugin(), effGetParamDisplay, row));
            if (auto* slider = dynamic_cast<VLSlider*>(tableView_->rowWidget(1, row)))
                slider->setValue(vstSP_->plugin().getParameterOrThrow(row));
        } catch (const VstPluginCrashException&) {
        }
        resetFpuControlWord();
    }
}

void VstForm::sliderValueChanged(double value)
{
    if (!vstSP_->isHealthy())
        return;
    auto* widget = qobject_cast<QWidget*>(sender());
    VL_ASSERT_MSG(widget != nullptr, "w != 0");
    // The sender is found in the table rather than remembered. A slider that the table does not
    // know gives a row of -1 and is ignored.
    const int row = tableView_->indexOfWidget(widget).row();
    if (row < 0 || row >= static_cast<int>(parameterEntries_.size()))
        return;
    ParameterEntry& entry = parameterEntries_[static_cast<std::size_t>(row)];
    VL_ASSERT_MSG(entry.property != nullptr, "prop_ != 0");
    VL_ASSERT_MSG(!entry.property->isReadOnly(), "!isReadOnly()");
    entry.property->setValue(value);

    resetFpuControlWord();
    // The value is sent to the plug-in under the patch lock. No guard object releases it, so the
    // catch branch has to unlock before it returns, as must any new way out.
    vstSP_->lockPatch();
    try {
        vstSP_->propertyTableRep().sendValueNow(row);
        // Marks the user's own change as seen, so uiUpdated does not fetch the same row again.
        entry.lastSeenChangeCount = entry.property->changeCounter();
    } catch (const VstPluginCrashException&) {
        vstSP_->unlockPatch();
        resetFpuControlWord();
        return;
    }
    vstSP_->unlockPatch();

    QString text;
    try {
        // Asked after the value was sent, so the plug-in describes the new setting. A crash leaves
        // the text empty.
        text = parameterText(vstSP_->plugin(), effGetParamDisplay, row);
    } catch (const VstPluginCrashException&) {
    }
    resetFpuControlWord();
    tableModel_->setDisplayText(row, text);
}

// ---- Programs and banks ----

void VstForm::buildProgramMenu(QMenu* menu)
{
    menu->addSeparator();
    programsAction_ = menu->addAction(QStringLiteral("VST Programs"));
    // Without programs the item stays disabled and has no submenu; rebuildProgramItems and the
    // tick recognise this by the null menu.
    if (programCount() < 1) {
        programsAction_->setEnabled(false);
        return;
    }
    auto* submenu = new QMenu(this);
    programsAction_->setMenu(submenu);
    // The tick is set when the menu opens, since the program can change without this form being
    // told.
    connect(submenu, &QMenu::aboutToShow, this, &VstForm::updateCurrentVstProgramTick);
    QAction* load = submenu->addAction(QStringLiteral("Load VST Program Bank (fxb)..."));
    connect(load, &QAction::triggered, this, &VstForm::loadFxb);
    QAction* save = submenu->addAction(QStringLiteral("Save VST Program Bank (fxb) As..."));
    connect(save, &QAction::triggered, this, &VstForm::saveFxb);
    submenu->addSeparator();
    // Needed before rebuildProgramItems, which puts the program actions into it. The one group
    // spans the range menus, so a single program is ticked across them.
    programActionGroup_ = new QActionGroup(this);
    programActionGroup_->setExclusive(true);
    rebuildProgramItems();
}

void VstForm::rebuildProgramItems()
{
    QMenu* submenu = programsAction_ != nullptr ? programsAction_->menu() : nullptr;
    if (submenu == nullptr)
        return;
    // Removes from the end until the fixed actions remain. The program actions of a range are
    // children of its menu and go with it.
    while (submenu->actions().size() > kFixedMenuActions) {
        QAction* last = submenu->actions().constLast();
        submenu->removeAction(last);
        if (QMenu* rangeMenu = last->menu())
            rangeMenu->deleteLater();
        delete last;
    }
    const int n = programCount();
    if (n <= kProgramGroupSize) {
        addProgramActions(0, n, submenu);
        return;
    }
    auto* rangeGroup = new QActionGroup(submenu);
    rangeGroup->setExclusive(true);
    // 300 programs give the ranges 0 to 127, 128 to 255 and 256 to 299; end is exclusive, hence
    // the - 1 in the title.
    for (int b = 0; b < n; b += kProgramGroupSize) {
        const int end = std::min(b + kProgramGroupSize, n);
        auto* range = new QAction(QStringLiteral("Programs %1 to %2").arg(b).arg(end - 1), submenu);
        range->setCheckable(true);
        auto* rangeMenu = new QMenu(submenu);
        range->setMenu(rangeMenu);
        rangeGroup->addAction(range);
        addProgramActions(b, end, rangeMenu);
        submenu->addAction(range);
    }
}

void VstForm::addProgramActions(int first, int end, QMenu* menu)
{
    for (int p = first; p < end; ++p) {
        // A menu takes '&' for the mark of a shortcut letter: a name's own
        // ampersands are doubled so that they show as written.
        const QString name = escapeAmpersands(QString::fromLatin1(vstSP_->programName(p)));
        // changeVstProgram reads the number back from this text, so the number has to stay in
        // front and be followed by a space.
        auto* action = new QAction(QStringLiteral("%1 - %2").arg(p).arg(name), menu);
        action->setCheckable(true);
        programActionGroup_->addAction(action);
        connect(action, &QAction::triggered, this, &VstForm::changeVstProgram);
        menu->addAction(action);
    }
}

void VstForm::updateCurrentVstProgramTick()
{
    const int n = programCount();
    QMenu* submenu = programsAction_ != nullptr ? programsAction_->menu() : nullptr;
    if (n < 1 || submenu == nullptr)
        return;
    const int c = vstSP_->currentProgram();
    if (c < 0 || c >= n)
        return;
    const QList<QAction*> actions = submenu->actions();
    if (n <= kProgramGroupSize) {
        if (QAction* action = actions.value(c + kFixedMenuActions))
            action->setChecked(true);
        return;
    }
    // Program 130 of 300 lies in range 130 / 128 = 1, which is submenu action 1 + 3 = 4, at
    // position 130 % 128 = 2. QList::value gives null for an index out of range, which the checks
    // rely on.
    QAction* range = actions.value(c / kProgramGroupSize + kFixedMenuActions);
    if (range == nullptr || range->menu() == nullptr)
        return;
    if (QAction* action = range->menu()->actions().value(c % kProgramGroupSize))
        action->setChecked(true);
    range->setChecked(true);
}

void VstForm::changeVstProgram()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    bool ok = false;
    // Takes the text before the first space: "12 - Warm Pad" gives 12.
    const int program = action->text().section(QLatin1Char(' '), 0, 0).toInt(&ok, 10);
    // The texts are ours, but a number out of range is ignored rather than
    // trusted.
    if (!ok || program < 0 || program >= programCount())
        return;
    vstSP_->setProgram(program);
}

QString VstForm::askBankFile(bool saving, const QString& caption, const QString& start)
{
    QString chosen;
    {
        // On the heap and watched: the event loop goes on while it runs, and
        // a document switch may close the editor, which deletes its child
        // dialog with it. Nothing is chosen then, so that the caller, gone
        // too, returns at once.
        const QPointer<QFileDialog> dialog(
            new QFileDialog(this, caption, start, QStringLiteral("VST Program Bank (*.fxb);;All Files (*)")));
        prepareFileDialog(*dialog);
        // Saving accepts a name that does not exist yet, loading insists on an existing file.
        if (saving) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
        }
        const FileDialogRunner& runner = fileDialogRunner();
        const int result = runner ? runner(*dialog) : dialog->exec();
        if (!dialog.isNull()) {
            // An empty result stands for a cancelled dialog, and both callers then return without
            // touching the form.
            if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
                chosen = dialog->selectedFiles().constFirst();
            delete dialog.data();
        }
    }
    // The dialog may have changed the floating-point state.
    resetFloatingPointAfterFileDialog();
    return chosen;
}

QString VstForm::bankFailureText(const VstBankResult& result, bool loading, const QString& fileName)
{
    const QString action = loading ? QStringLiteral("load the VST program bank from")
                                   : QStringLiteral("save the VST program bank to");
    QString reason;
    // There is no default branch, so a compiler can warn when an outcome is added without a text.
    // The callers ask for failures only; done gives an empty string.
    switch (result.outcome) {
    case VstBankOutcome::done:
        return QString();
    case VstBankOutcome::cannotOpen:
        reason = result.errorText.empty() ? QStringLiteral("The file could not be opened.")
                                          : QString::fromStdString(result.errorText);
        break;
    case VstBankOutcome::notABank:
        reason = QStringLiteral("The file is not a VST program bank this plugin can read.");
        break;
    case VstBankOutcome::anotherPlugin:
        reason = QStringLiteral("The bank belongs to another plugin.");
        break;
    case VstBankOutcome::crashed:
        reason = QStringLiteral("The plugin crashed.");
        break;
    }
    // Passing the three texts in one arg() call replaces the markers in a single pass, so a file
    // name that contains %3 is shown as it is.
    return QStringLiteral("Could not %1 \"%2\".\n%3").arg(action, fileName, reason);
}

void VstForm::loadFxb()
{
    if (!vstSP_->isHealthy())
        return;
    const PortableFilePath pluginFolder(vstSP_->pluginFolder,
                                        PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    const QString start = pathToQString(DialogDirectories::vstPreset(pluginFolder));
    const QString chosen = askBankFile(false, QStringLiteral("Load VST Program Bank"), start);
    if (chosen.isEmpty())
        return;
    const PortableFilePath path = pathFromQString(chosen);
    // Remembered before the bank is read, so the folder is offered again even if loading fails.
    DialogDirectories::setVstPreset(path);
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const VstBankResult result = vstSP_->loadBank(path.toNativePath());
    // The program names may have changed.
    rebuildProgramItems();
    // The wait cursor goes before the message box, which would otherwise appear under it.
    QApplication::restoreOverrideCursor();
    if (result.outcome != VstBankOutcome::done)
        VLMessageBox::critical(this, bankFailureText(result, true, chosen));
}

void VstForm::saveFxb()
{
    if (!vstSP_->isHealthy())
        return;
    const PortableFilePath pluginFolder(vstSP_->pluginFolder,
                                        PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    PortableFilePath proposed = DialogDirectories::vstPreset(pluginFolder);
    // The dialog opens in the remembered folder with this name filled in.
    proposed.setFileName("Untitled.fxb");
    const QString chosen = askBankFile(true, QStringLiteral("Save VST Program Bank"), pathToQString(proposed));
    if (chosen.isEmpty())
        return;
    const PortableFilePath path = pathFromQString(chosen);
    DialogDirectories::setVstPreset(path);
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Saving leaves the program names as they were, so unlike loadFxb this does not rebuild the
    // menu.
    const VstBankResult result = vstSP_->saveBank(path.toNativePath());
    QApplication::restoreOverrideCursor();
    if (result.outcome != VstBankOutcome::done)
        VLMessageBox::critical(this, bankFailureText(result, false, chosen));
}

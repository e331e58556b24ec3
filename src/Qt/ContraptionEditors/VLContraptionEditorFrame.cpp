/*
 * Draws and runs the frame around one contraption's editor: a title row with help, presets and
 * close buttons, a separator line, and the content widget below them. The constructor builds the
 * title row, starts following the view and then starts the refresh timer; the content is handed
 * over later through setContentWidget. Showing the frame takes its geometry from the view, and
 * moves and resizes of the visible frame are written back to it. Pointer events first settle the
 * zone under the pointer, and a left press in a zone starts the one drag that all frames share,
 * which dragBy turns into grid steps. Closing tells the view, lets go of it, and then removes the
 * timer and the content.
 */
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"
#include "Qt/ContraptionEditors/ContraptionTitleBarLabel.h"
#include "Qt/ContraptionEditors/EditorFrameShapes.h"
#include "Qt/ContraptionEditors/EditorGeometry.h"
#include "Qt/ContraptionEditors/GridConstrainedVBoxLayout.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>

using namespace editorgeometry;

namespace {

enum DragState
{
    DRAG_STATE_NONE = 0,
    DRAG_STATE_MOVING = 1,
    DRAG_STATE_RESIZING = 2,
};

// The pointer grabs one frame at a time, so one drag state serves them all.
struct SharedDrag
{
    // The owner of the drag. It is compared but not dereferenced, and endDragOf clears it when the
    // frame closes or dies, so a later frame at the same address does not inherit the drag.
    VLContraptionEditorFrame* frame = nullptr;
    int state = DRAG_STATE_NONE;
    QPoint lastGlobalPosition;
    // Pointer travel that has not yet become frame movement. Applied steps are subtracted and the
    // remainder waits for the next mouse move.
    QPoint accumulated;
    // The sides that follow the pointer during a resize. A press copies them in for a move as
    // well, where dragBy does not read them.
    HorizontalSide horizontal = HorizontalSide::none;
    VerticalSide vertical = VerticalSide::none;
};

SharedDrag& sharedDrag()
{
    static SharedDrag drag;
    return drag;
}

// A frame that does not own the drag gets DRAG_STATE_NONE, even while another frame is being
// dragged.
int dragStateOf(const VLContraptionEditorFrame* frame)
{
    const SharedDrag& drag = sharedDrag();
    return drag.frame == frame ? drag.state : DRAG_STATE_NONE;
}

// Leaves the drag of another frame alone, so closing or destroying one frame does not interrupt a
// gesture on another.
void endDragOf(const VLContraptionEditorFrame* frame)
{
    SharedDrag& drag = sharedDrag();
    if (drag.frame == frame)
        drag = SharedDrag{};
}

// The sides the pointer was last over on a frame's border, per frame: they
// become the drag's when a press starts a resize there.
struct PendingSides
{
    HorizontalSide horizontal = HorizontalSide::none;
    VerticalSide vertical = VerticalSide::none;
};

constexpr int kRefreshIntervalMs = 50;
constexpr int kCursorIntervalMs = 50;
constexpr int kTitleRowHeight = 17;
constexpr int kLayoutMargin = 4;
// Content side that maximumFrameSize assumes while the frame has no content widget.
constexpr int kMaximumSideWithoutContent = 1024;

} // namespace

// The frame's follower of its view's destruction, its contraption's name and
// the patcher selection.
class VLContraptionEditorFrame::Implementation
{
public:
    explicit Implementation(VLContraptionEditorFrame& frame) : frame_(frame) {}
    ~Implementation() { stopFollowing(); }

    // Called once, at the end of the constructor's widget setup. Each listener added here is
    // removed again in stopFollowing, so the two lists have to stay in step.
    void takeView(ContraptionView* view)
    {
        VL_ASSERT_MSG(view != nullptr, "contraptionView_");
        view_ = view;
        view_->destroyedNotifier_.addListener(this, &Implementation::viewDestroyed);
        view_->contraption().nameChangedNotifier().addListener(this, &Implementation::nameChanged);
        // Without a document selection_ stays null: the frame then counts as not selected, and
        // raiseAndSelect does no more than raise it.
        if (VLDocument* document = VLDocument::singleton()) {
            selection_ = &document->patcherSelection();
            selection_->changedNotifier().addListener(this, &Implementation::selectionChanged);
        }
        following_ = true;
    }

    // The frame is done with its view. Once it no longer hears of the
    // view's destruction it must not hold the view either: a closed frame
    // waiting for its deletion would otherwise still pass for the editor of
    // its view (or of a new view made at the same address).
    void releaseView()
    {
        // Has to come before the pointer is cleared, because stopFollowing reaches the notifiers
        // through view_.
        stopFollowing();
        view_ = nullptr;
    }

    void stopFollowing()
    {
        // Makes repeated calls harmless: releaseView, the frame's destructor and this class's
        // destructor all come here, and after the first call view_ may be null or gone.
        if (!following_)
            return;
        following_ = false;
        view_->destroyedNotifier_.removeListener(this, &Implementation::viewDestroyed);
        view_->contraption().nameChangedNotifier().removeListener(this, &Implementation::nameChanged);
        if (selection_ != nullptr)
            selection_->changedNotifier().removeListener(this, &Implementation::selectionChanged);
    }

    // Needs a view, so it must not be called after releaseView.
    bool isSelectedInPatcher() const
    {
        VL_ASSERT_MSG(view_ != nullptr, "contraptionView_");
        return selection_ != nullptr && selection_->isContraptionSelected(view_);
    }

    ContraptionView* view() const { return view_; }
    PatcherSelection* selection() const { return selection_; }
    // Written by updateDragZone while the pointer hovers over a resize border and copied into the
    // shared drag by mousePressEvent.
    PendingSides pendingSides;

private:
    void viewDestroyed(const Notification<ContraptionView>&)
    {
        // The view is half gone: the frame closes as one whose view has left,
        // without noting the close in it.
        releaseView();
        frame_.close();
    }

    void nameChanged(const SignalProcessor::NameChangeNotification& notification)
    {
        frame_.setTitle(QString::fromStdString(notification.subject()->name()));
    }

    void selectionChanged(const Notification<VLViewSelection>&)
    {
        VL_ASSERT_MSG(view_ != nullptr, "contraptionView_");
        const bool selected = isSelectedInPatcher();
        // setSelected replaces palettes and repaints, so selection changes that do not concern
        // this frame stop here.
        if (selected != frame_.selected_)
            frame_.setSelected(selected);
    }

    VLContraptionEditorFrame& frame_;
    ContraptionView* view_ = nullptr;
    PatcherSelection* selection_ = nullptr;
    bool following_ = false;
};

VLContraptionEditorFrame::VLContraptionEditorFrame(QWidget* parent, ContraptionView* view)
    : QFrame(parent), implementation_(std::make_unique<Implementation>(*this))
{
    // No native window: the canvas and its frames are drawn in the pane's
    // backing store, where the rounded mask clips.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt does not erase the background before painting, so paintEvent itself has to cover what the
    // mask leaves visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the resize cursor
    // would not appear on hover.
    setMouseTracking(true);
    setFrameShape(QFrame::WinPanel);
    setFrameShadow(QFrame::Raised);
    const int m = contentsMargins().left();
    // The row height and the layout margins below both include the frame's own border m. With m =
    // 2 the buttons are 15 pixels high and the layout margins are 2.
    const int buttonHeight = kTitleRowHeight - m;

    titleLabel_ = new ContraptionTitleBarLabel(this);
    QFont labelFont = titleLabel_->font();
    labelFont.setWeight(QFont::Bold);
    titleLabel_->setFont(labelFont);
    // The label's text does not count towards the width, so a long contraption name cannot force
    // the frame wider; the label takes what the buttons leave.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPointSize(8);
    buttonFont.setWeight(QFont::Black);
    buttonFont.setStretch(QFont::Expanded);
    buttonFont.setStyleStrategy(QFont::PreferAntialias);

    helpButton_ = new VLToolButton(this);
    helpButton_->setAutoRaise(true);
    helpButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    helpButton_->setText(QStringLiteral("?"));
    helpButton_->setToolTip(QStringLiteral("Help"));
    helpButton_->setFont(buttonFont);
    helpButton_->setFixedSize(15, buttonHeight);

    presetsButton_ = new VLToolButton(this);
    presetsButton_->setAutoRaise(true);
    presetsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    presetsButton_->setToolTip(QStringLiteral("Presets"));
    presetsButton_->setFont(labelFont);
    presetsButton_->setProperty("VLIsPresetButton", true);
    // Room for three bold digits plus 6 pixels. The width is fixed, so the neighbours do not shift
    // when updatePresetButton changes the text or its weight.
    presetsButton_->setFixedSize(QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("000")) + 6,
                                 buttonHeight);
    presetsButton_->setText(QStringLiteral("--"));

    // Has to run before the close button takes its icon. The side is the ascent of the font that
    // button gets; event() later reads it from the button itself.
    updateCloseIcons(QFontMetrics(buttonFont).ascent());

    closeButton_ = new VLToolButton(this);
    closeButton_->setAutoRaise(true);
    closeButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    closeButton_->setToolTip(QStringLiteral("Close"));
    closeButton_->setFont(buttonFont);
    closeButton_->setIcon(closeIcon_);
    closeButton_->setFixedSize(15, buttonHeight);

    // Reserves two pixels of height and has no frame of its own; paintEvent uses its position to
    // draw the line.
    separator_ = new QFrame(this);
    separator_->setFrameShape(QFrame::NoFrame);
    separator_->setFixedHeight(2);

    layout_ = new GridConstrainedVBoxLayout(this);
    // The layout sets the frame's minimum and maximum size from its contents.
    // applyGeometryFromView clamps with both, and dragBy uses the minimum.
    layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout_->setContentsMargins(kLayoutMargin - m, kLayoutMargin - m, kLayoutMargin - m, kLayoutMargin - m);
    layout_->setSpacing(0);
    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(3, 0, 3, 3);
    titleRow->setSpacing(0);
    titleRow->addWidget(titleLabel_);
    titleRow->addSpacing(2 * buttonHeight);
    titleRow->addWidget(helpButton_);
    titleRow->addWidget(presetsButton_);
    titleRow->addWidget(closeButton_);
    layout_->addLayout(titleRow);
    layout_->addWidget(separator_);

    connect(closeButton_, &QToolButton::clicked, this, &VLContraptionEditorFrame::closeButtonClicked);
    connect(helpButton_, &QToolButton::clicked, this, &VLContraptionEditorFrame::helpButtonClicked);
    // Connected to the press, not the click, so the preset window opens while the button is still
    // down.
    connect(presetsButton_, &QToolButton::pressed, this, &VLContraptionEditorFrame::presetButtonClicked);

    // From here on notifications can call setSelected and setTitle, which use the buttons and the
    // label, so those have to exist by now. The present selection and name are then fetched by
    // hand.
    implementation_->takeView(view);
    setSelected(implementation_->isSelectedInPatcher());
    setTitle(QString::fromStdString(view->contraption().name()));

    // The timer has no parent, so closeEvent and the destructor delete it explicitly.
    refreshTimer_ = new QTimer();
    connect(refreshTimer_, &QTimer::timeout, this, &VLContraptionEditorFrame::updateUi);
    refreshTimer_->start(kRefreshIntervalMs);
}

// A frame can be destroyed without having been closed, for instance along with its parent, so the
// drag, the listeners and the timer are released here too. After a close each of these steps finds
// nothing left to do.
VLContraptionEditorFrame::~VLContraptionEditorFrame()
{
    endDragOf(this);
    implementation_->stopFollowing();
    delete refreshTimer_;
}

ContraptionView* VLContraptionEditorFrame::contraptionView() const
{
    return implementation_->view();
}

// Accepts one content widget in the frame's life before closing, and it must already be a child of
// the frame. A widget of another class is ignored and is not added to the layout.
void VLContraptionEditorFrame::setContentWidget(QWidget* widget)
{
    VL_ASSERT_MSG(contentWidget_ == nullptr, "contentWidget_ == 0");
    auto* content = qobject_cast<VLContraptionEditorContentWidget*>(widget);
    if (content == nullptr)
        return;
    contentWidget_ = content;
    VL_ASSERT_MSG(contentWidget_->parent() == this, "contentWidget_->parent() == this");
    // The huge stretch factor gives spare height to the content and not to the empty stretch added
    // after it.
    layout_->addWidget(contentWidget_, 9999999);
    layout_->addStretch(0);
    // The layout's minimum takes over from the smallest request.
    resize(1, 1);
}

// The timer keeps ticking while the frame is hidden; the visibility check spares the content and
// the preset button that work.
void VLContraptionEditorFrame::updateContent()
{
    if (!isVisible())
        return;
    if (contentWidget_ != nullptr)
        contentWidget_->updateUi();
    updatePresetButton();
}

void VLContraptionEditorFrame::updateUi()
{
    updateContent();
}

// Adds borders, margins, title row and separator to a content size and rounds each side up to the
// grid. With a 2 pixel border and 2 pixel layout margins, content 100 wide needs 108 before
// rounding.
QSize VLContraptionEditorFrame::frameSizeForContent(QSize contentSize) const
{
    const QMargins frame = contentsMargins();
    const QMargins inner = layout_->contentsMargins();
    const int horizontal = frame.left() + inner.left() + frame.right() + inner.right();
    const int vertical = frame.top() + inner.top() + frame.bottom() + inner.bottom();
    // Item 0 is the title row because the constructor adds it to the layout first.
    const QLayoutItem* titleRow = layout_->itemAt(0);
    const int titleHeight = titleRow != nullptr ? titleRow->sizeHint().height() : 0;
    return QSize(roundUpToGrid(contentSize.width() + horizontal),
                 roundUpToGrid(contentSize.height() + titleHeight + separator_->height() + vertical));
}

// A content widget without a positive preference in both directions leaves the frame at its
// current size.
QSize VLContraptionEditorFrame::preferredFrameSize() const
{
    if (contentWidget_ != nullptr) {
        const QSize preferred = contentWidget_->preferredSize();
        if (preferred.width() > 0 && preferred.height() > 0)
            return frameSizeForContent(preferred);
    }
    return size();
}

void VLContraptionEditorFrame::resizeToContent(int width, int height)
{
    // The old minimum would otherwise stop the frame from shrinking to a smaller content.
    setMinimumSize(0, 0);
    resize(frameSizeForContent(QSize(width, height)));
}

QString VLContraptionEditorFrame::titleText() const
{
    return titleLabel_->title();
}

void VLContraptionEditorFrame::setTitle(const QString& title)
{
    titleLabel_->setTitle(title);
}

// Climbs the parent chain, since the pane need not be the direct parent. The result is null for a
// frame outside any pane, and callers check for that.
VLContraptionEditorsPane* VLContraptionEditorFrame::pane() const
{
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (auto* pane = qobject_cast<VLContraptionEditorsPane*>(ancestor))
            return pane;
    }
    return nullptr;
}

void VLContraptionEditorFrame::raiseAndSelect()
{
    raise();
    ContraptionView* view = implementation_->view();
    PatcherSelection* selection = implementation_->selection();
    if (view == nullptr || selection == nullptr)
        return;
    const std::vector<ContraptionView*>& selected = selection->selectedContraptions();
    // This runs for each press or focus change inside the frame. Leaving early when the view is
    // already the sole selection avoids clearing and rebuilding it, with the notifications that
    // brings.
    if (selected.size() == 1 && selected.front() == view)
        return;
    selection->deselectAll();
    selection->selectContraption(view);
}

void VLContraptionEditorFrame::closeAll()
{
    closeAllButThis();
    close();
}

void VLContraptionEditorFrame::closeAllButThis()
{
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    // Loops over its own copy of the list, because closing a frame can change the parent's
    // children during the loop.
    const QObjectList children = parent->children();
    for (QObject* child : children) {
        if (child != this && child->inherits("VLContraptionEditorFrame"))
            static_cast<QWidget*>(child)->close();
    }
}

void VLContraptionEditorFrame::helpButtonClicked()
{
    if (ContraptionView* view = implementation_->view())
        displayContraptionHelp(view->contraption().typeName().c_str());
}

void VLContraptionEditorFrame::presetButtonClicked()
{
    ContraptionView* view = implementation_->view();
    if (view == nullptr)
        return;
    const QRect button(presetsButton_->mapToGlobal(QPoint(0, 0)), presetsButton_->size());
    showContraptionPresetWindow(button, view->contraption(), this, QCursor::pos());
}

void VLContraptionEditorFrame::closeButtonClicked()
{
    // With Shift held the sibling frames close first and then this one, the same result as
    // closeAll.
    if (QApplication::keyboardModifiers() & Qt::ShiftModifier)
        closeAllButThis();
    close();
}

// ---- Selection, title, presets

void VLContraptionEditorFrame::setSelected(bool selected)
{
    // Stored for paintEvent, which chooses title colour and border by it, and for
    // selectionChanged, which compares against it. There is no early return for an unchanged
    // value: the constructor and applyGeometryFromView rely on everything being applied.
    selected_ = selected;
    closeButton_->setIcon(selected ? highlightedCloseIcon_ : closeIcon_);
    const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
    for (QWidget* widget : {static_cast<QWidget*>(closeButton_), static_cast<QWidget*>(presetsButton_),
                            static_cast<QWidget*>(helpButton_), static_cast<QWidget*>(titleLabel_)})
        widget->setForegroundRole(role);
    // A default palette overrides nothing, so giving it to the buttons of an unselected frame
    // takes back the highlight colours and lets them inherit again.
    QPalette buttonPalette;
    if (selected) {
        buttonPalette = palette();
        const AppearanceColours* colours = appearanceColoursForWidget(this);
        buttonPalette.setColor(QPalette::Midlight, colours->colour("HighlightedHoveredSchematicFill"));
        buttonPalette.setColor(QPalette::Window, colours->colour("HighlightedActivatedSchematicFill"));
    }
    for (VLToolButton* button : {closeButton_, presetsButton_, helpButton_})
        button->setPalette(buttonPalette);
    update();
}

// Shows the current preset's number, or "--" when there is none or its slot is empty. Preset 12
// unchanged appears as a bold 12, turns to normal weight once it is dirty, and becomes a normal
// "--" if the slot is emptied.
void VLContraptionEditorFrame::updatePresetButton()
{
    ContraptionView* view = implementation_->view();
    if (view == nullptr)
        return;
    const PresetBank& bank = view->contraption().presetBank();
    int number = bank.currentPreset();
    bool modified = true;
    if (number > 0 && bank.indexHasPreset(number))
        modified = bank.currentPresetIsDirty();
    else
        number = 0;
    // This runs on each refresh tick, so text and font are touched only when they differ from what
    // is shown.
    if (number != presetNumberShown_) {
        presetNumberShown_ = number;
        presetsButton_->setText(number == 0 ? QStringLiteral("--") : QString::number(number));
    }
    if (modified != presetModifiedShown_) {
        presetModifiedShown_ = modified;
        // Bold: the contraption is exactly in its current preset.
        QFont font = presetsButton_->font();
        font.setWeight(modified ? QFont::Normal : QFont::Bold);
        presetsButton_->setFont(font);
    }
}

namespace {

// Every frame shows the same two close icons, so one pair serves them all,
// drawn again only when a frame asks for other colours or another size. The
// pixmaps go with the application object (a post routine), not after it.
struct CloseIconCache
{
    QPixmap normal;
    QPixmap highlighted;
    QColor textColour;
    QColor highlightedTextColour;
    // The side and the two colours record what the pixmaps were drawn with; updateCloseIcons
    // compares them with the request.
    int side = 0;
    // Counts drawings of the pair, not of single pixmaps, and starts again at zero with a new
    // cache.
    int drawCount = 0;
};

// Returns the pointer by reference, so that closeIconCache can fill it and releaseCloseIconCache
// can clear it.
CloseIconCache*& closeIconCacheSlot()
{
    static CloseIconCache* cache = nullptr;
    return cache;
}

void releaseCloseIconCache()
{
    delete closeIconCacheSlot();
    // Clearing the slot lets a later call build a new cache in place of using the deleted one.
    closeIconCacheSlot() = nullptr;
}

CloseIconCache& closeIconCache()
{
    CloseIconCache*& cache = closeIconCacheSlot();
    if (cache == nullptr) {
        cache = new CloseIconCache();
        // Registered together with each new cache, so a cache made under a later application
        // object is released as well.
        qAddPostRoutine(releaseCloseIconCache);
    }
    return *cache;
}

} // namespace

// Reads the slot directly, so asking for the count does not create a cache; without one the answer
// is 0.
int VLContraptionEditorFrame::closeIconDrawCount()
{
    const CloseIconCache* cache = closeIconCacheSlot();
    return cache != nullptr ? cache->drawCount : 0;
}

// Takes both icons from the cache and redraws the pair if the size or either colour differs. The
// cache holds one pair, so frames that ask in turn for different palettes cause a redraw each
// time.
void VLContraptionEditorFrame::updateCloseIcons(int side)
{
    const QColor text = palette().color(QPalette::Text);
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    CloseIconCache& cache = closeIconCache();
    if (cache.normal.isNull() || side != cache.side || text != cache.textColour ||
        highlighted != cache.highlightedTextColour) {
        cache.side = side;
        cache.textColour = text;
        cache.highlightedTextColour = highlighted;
        cache.normal = closeGlyphPixmap(side, text);
        cache.highlighted = closeGlyphPixmap(side, highlighted);
        ++cache.drawCount;
    }
    // The frame keeps its own copies, so a redraw for another frame does not alter the icons it
    // already has.
    closeIcon_ = cache.normal;
    highlightedCloseIcon_ = cache.highlighted;
}

// ---- Events

bool VLContraptionEditorFrame::event(QEvent* event)
{
    // The title row is built in the constructor; a change that arrives while
    // it is being built has nothing to apply to yet.
    const bool built = closeButton_ != nullptr && layout_ != nullptr;
    if (built &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)) {
        // The icons have to be renewed before setSelected runs, since that is what puts them on
        // the button.
        updateCloseIcons(closeButton_->fontMetrics().ascent());
        // Shown inverted first, so that every role and palette is set anew.
        const bool selected = selected_;
        setSelected(!selected);
        setSelected(selected);
    }
    return QFrame::event(event);
}

// Puts the frame's event filter on a whole subtree. Reaching an object twice does no harm, because
// Qt keeps a single installation of the same filter.
void VLContraptionEditorFrame::filterDescendants(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children())
        filterDescendants(child);
}

// Catches direct children, while eventFilter catches those added deeper down. Together they keep
// widgets created later under the filter too.
void VLContraptionEditorFrame::childEvent(QChildEvent* event)
{
    if (event->type() == QEvent::ChildAdded)
        filterDescendants(event->child());
    QFrame::childEvent(event);
}

bool VLContraptionEditorFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        filterDescendants(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        // A press or focus change in any filtered control brings the frame to the front and
        // selects its contraption. The event is observed, not consumed: it still reaches its
        // target.
        raiseAndSelect();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void VLContraptionEditorFrame::contextMenuEvent(QContextMenuEvent* event)
{
    if (contentWidget_ == nullptr)
        return;
    // A right-click on the title row or border is passed on as if it had landed on the content.
    // The local position is recomputed from the global one, as the two widgets have different
    // origins.
    QContextMenuEvent forwarded(event->reason(), contentWidget_->mapFromGlobal(event->globalPos()),
                                event->globalPos());
    QApplication::sendEvent(contentWidget_, &forwarded);
}

void VLContraptionEditorFrame::showEvent(QShowEvent* event)
{
    applyGeometryFromView();
    QFrame::showEvent(event);
}

void VLContraptionEditorFrame::applyGeometryFromView()
{
    ContraptionView* view = implementation_->view();
    VL_ASSERT_MSG(view != nullptr, "contraptionView_");
    // Brings the minimum and maximum sizes up to date before the size below is clamped with them.
    layout_->activate();
    // A stored size counts only when both sides are positive; a stored 0 by 300 falls back to the
    // preferred size.
    QSize size = view->editorWidth() > 0 && view->editorHeight() > 0
                     ? QSize(view->editorWidth(), view->editorHeight())
                     : preferredFrameSize();
    // A stored placement is outside input: kept within the frame's limits and
    // the canvas.
    size = size.expandedTo(minimumSize()).boundedTo(maximumSize());
    move(gridPositionFromStored(QPoint(view->editorX(), view->editorY()), size));
    resize(size);
    setSelected(implementation_->isSelectedInPatcher());
}

void VLContraptionEditorFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    stopCursorTimer();
    if (VLContraptionEditorsPane* holder = pane())
        holder->updateScrollbars();
}

void VLContraptionEditorFrame::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    // Moves of a hidden frame are not placements by the user and must not overwrite the position
    // stored in the view.
    if (!isVisible())
        return;
    if (ContraptionView* view = implementation_->view())
        view->setEditorPosition(x(), y());
}

void VLContraptionEditorFrame::resizeEvent(QResizeEvent* event)
{
    // Keeps preparatory sizes, such as the resize(1, 1) in setContentWidget before the frame is
    // shown, out of the view. The size is stored only for views that ask for it.
    if (isVisible()) {
        ContraptionView* view = implementation_->view();
        if (view != nullptr && view->persistEditorSize())
            view->setEditorSize(width(), height());
    }
    QFrame::resizeEvent(event);
    // The mask is cut for one size, so it is rebuilt on each resize, stored or not.
    setRoundedMask();
}

void VLContraptionEditorFrame::setRoundedMask()
{
    setMask(roundedFrameRegion(size()));
}

void VLContraptionEditorFrame::closeEvent(QCloseEvent* event)
{
    // The view is told while the frame still holds it. If viewDestroyed started the close, the
    // pointer is already null and the call is skipped.
    ContraptionView* view = implementation_->view();
    if (view != nullptr && view->editorVisible())
        view->editorClosed();
    implementation_->releaseView();
    endDragOf(this);
    stopCursorTimer();
    // Stops refreshes while the closed frame waits for its deletion. Both pointers are nulled so
    // that a second close, or the destructor, does not delete them again.
    delete refreshTimer_;
    refreshTimer_ = nullptr;
    delete contentWidget_;
    contentWidget_ = nullptr;
    QFrame::closeEvent(event);
}

void VLContraptionEditorFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const AppearanceColours* appearance = appearanceColoursForWidget(this);
    const QRect area = rect();

    // The rounded shapes below leave the corners open, so strips along both sides are filled
    // first. In a frame 200 wide they cover x 0 to 9 and 189 to 199.
    painter.fillRect(QRect(area.left(), area.top(), 10, area.height()), colours.color(QPalette::Base));
    painter.fillRect(QRect(area.right() - 10, area.top(), 11, area.height()), colours.color(QPalette::Base));

    painter.setRenderHint(QPainter::Antialiasing);
    // The height where title and body meet. The half pixel puts the separator line on a pixel
    // centre, so it stays sharp under antialiasing: a separator at y 20 gives 20.5.
    const double s = separator_->y() + 0.5;
    const double w = area.width();
    const double h = area.height();
    const QPen outline(colours.color(QPalette::Shadow));

    QPainterPath body;
    // The half pixel inset puts the one pixel outline on pixel centres along the frame's left,
    // right and bottom edges.
    addBottomRoundedRectPath(8, QRectF(QPointF(0, s), QPointF(w, h)).adjusted(0.5, 0.5, -0.5, -0.5), body);
    QBrush bodyBrush = appearance->windowGradient();
    if (bodyBrush.style() == Qt::LinearGradientPattern) {
        // The gradient begins at the separator, not at the frame's top.
        QLinearGradient gradient = *static_cast<const QLinearGradient*>(bodyBrush.gradient());
        // Both ends move by the same distance, so the gradient keeps its length and slope. Brushes
        // of other styles are used unchanged.
        gradient.setStart(gradient.start() + QPointF(0, s));
        gradient.setFinalStop(gradient.finalStop() + QPointF(0, s));
        bodyBrush = QBrush(gradient);
    }
    painter.setPen(outline);
    painter.setBrush(bodyBrush);
    painter.drawPath(body);

    QPainterPath title;
    addTopRoundedRectPath(8, QRectF(QPointF(0, 0), QPointF(w, s)).adjusted(0.5, 0.5, -0.5, -0.5), title);
    painter.setBrush(appearance->colour(selected_ ? "HighlightedSchematicFill" : "EditorTitleBar"));
    painter.drawPath(title);

    painter.setBrush(Qt::NoBrush);
    const double right = area.right();
    const double bottom = area.bottom();
    if (selected_) {
        painter.setPen(QPen(appearance->colour("HighlightedSchematicLine"), 3));
        painter.drawRoundedRect(
            QRectF(QPointF(area.left() + 1, area.top() + 1), QPointF(right - 1, bottom - 1)), 7, 7);
    } else {
        const QRectF bevel(area.left() + 1.5, area.top() + 1.5, w - 3, h - 3);
        QPainterPath light;
        addRoundedBevelLightPath(7, bevel, light);
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawPath(light);
        QPainterPath shadow;
        addRoundedBevelShadowPath(7, bevel, shadow);
        painter.setPen(colours.color(QPalette::Midlight));
        painter.drawPath(shadow);
    }
    // Drawn last, so that it lies over the body, the title and the border.
    painter.setPen(colours.color(QPalette::Midlight));
    painter.drawLine(QPointF(2.5, s), QPointF(right - 2.5, s));
}

// ---- Pointer zones and dragging

bool VLContraptionEditorFrame::isResizable() const
{
    // Content whose minimum equals its maximum cannot change size, so its borders offer no resize
    // even when the form allows it.
    return contentWidget_ != nullptr && contentWidget_->minimumSize() != contentWidget_->maximumSize() &&
           contentWidget_->isUserResizable();
}

// The limit for dragging comes from the content's own maximum and not from the frame's. A content
// at Qt's default maximum of 16777215 leaves room for the borders within an int.
QSize VLContraptionEditorFrame::maximumFrameSize() const
{
    if (contentWidget_ == nullptr)
        return frameSizeForContent(QSize(kMaximumSideWithoutContent, kMaximumSideWithoutContent));
    return frameSizeForContent(contentWidget_->maximumSize());
}

// Settles zone, cursor and pending sides for a position in frame coordinates. It must not run
// during this frame's drag, hence the checks in its callers.
void VLContraptionEditorFrame::updateDragZone(QPoint position)
{
    VL_ASSERT_MSG(dragStateOf(this) == DRAG_STATE_NONE, "dragState_ == DRAG_STATE_NONE");
    const PointerZoneAt at = pointerZoneAt(size(), position, isResizable());
    pointerZone_ = static_cast<int>(at.zone);
    if (at.zone == PointerZone::resize) {
        implementation_->pendingSides = PendingSides{at.horizontal, at.vertical};
        setCursor(resizeCursorFor(at.horizontal, at.vertical));
        // The pointer may leave the border onto a child, which the frame does
        // not hear of: the timer looks again.
        if (cursorTimer_ < 0)
            cursorTimer_ = startTimer(kCursorIntervalMs);
        return;
    }
    unsetCursor();
    stopCursorTimer();
}

void VLContraptionEditorFrame::stopCursorTimer()
{
    if (cursorTimer_ >= 0) {
        killTimer(cursorTimer_);
        cursorTimer_ = -1;
    }
}

void VLContraptionEditorFrame::timerEvent(QTimerEvent* event)
{
    // Timers other than the cursor timer belong to the base class.
    if (event->timerId() != cursorTimer_) {
        QFrame::timerEvent(event);
        return;
    }
    if (isVisible() && dragStateOf(this) == DRAG_STATE_NONE)
        updateDragZone(mapFromGlobal(QCursor::pos()));
}

void VLContraptionEditorFrame::leaveEvent(QEvent* event)
{
    if (dragStateOf(this) == DRAG_STATE_NONE) {
        // A position outside the frame clears the hover state that the last move left behind.
        updateDragZone(QPoint(-1, -1));
        stopCursorTimer();
    }
    QFrame::leaveEvent(event);
}

void VLContraptionEditorFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // The button was up in between: a drag still under way lost its release
    // (a box that opened during it took the release) and is over.
    sharedDrag() = SharedDrag{};
    raiseAndSelect();
    // The zone is worked out again at the press itself, since the pointer may have arrived without
    // a move event.
    updateDragZone(event->position().toPoint());
    // A press outside the zones still raises and selects the frame but starts no drag.
    if (pointerZone_ == static_cast<int>(PointerZone::none))
        return;
    SharedDrag& drag = sharedDrag();
    drag.frame = this;
    drag.state =
        pointerZone_ == static_cast<int>(PointerZone::move) ? DRAG_STATE_MOVING : DRAG_STATE_RESIZING;
    drag.horizontal = implementation_->pendingSides.horizontal;
    drag.vertical = implementation_->pendingSides.vertical;
    drag.lastGlobalPosition = event->globalPosition().toPoint();
    drag.accumulated = QPoint(0, 0);
}

void VLContraptionEditorFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (dragStateOf(this) == DRAG_STATE_NONE) {
        updateDragZone(event->position().toPoint());
        return;
    }
    // A move without the left button held means the release went elsewhere, so the drag ends here
    // and the frame stays put.
    if (!(event->buttons() & Qt::LeftButton)) {
        endDragOf(this);
        return;
    }
    // Global positions are used because local ones shift along with the frame as it moves.
    dragBy(event->globalPosition().toPoint());
}

void VLContraptionEditorFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button while the left one is still down does not end the drag.
    if (dragStateOf(this) != DRAG_STATE_NONE && !(event->buttons() & Qt::LeftButton)) {
        endDragOf(this);
        updateDragZone(event->position().toPoint());
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// Gathers pointer travel until it amounts to a grid step and then moves or resizes the frame by
// it. If 13 pixels have gathered and 10 are applied, 3 stay for the next move.
void VLContraptionEditorFrame::dragBy(QPoint globalPosition)
{
    SharedDrag& drag = sharedDrag();
    drag.accumulated += globalPosition - drag.lastGlobalPosition;
    drag.lastGlobalPosition = globalPosition;
    const QPoint steps(gridStepOf(drag.accumulated.x()), gridStepOf(drag.accumulated.y()));
    if (steps.isNull())
        return;
    const DragStepResult result = drag.state == DRAG_STATE_MOVING
                                      ? movedByStep(geometry(), steps)
                                      : resizedByStep(geometry(), steps, drag.horizontal, drag.vertical,
                                                      minimumSize(), maximumFrameSize());
    // A step that the limits cancel is not subtracted, so the travel stays on account: a pointer
    // dragged 40 pixels past a limit has to come back that far before the frame follows again.
    if (result.geometry == geometry())
        return;
    drag.accumulated -= result.applied;
    if (drag.state == DRAG_STATE_MOVING)
        move(result.geometry.topLeft());
    else
        setGeometry(result.geometry);
    // Runs after the geometry has changed, so that the pane sees the new placement, and corrects
    // the remaining travel in the shared drag through the reference.
    fitPaneAndFollowScroll(drag.accumulated);
}

void VLContraptionEditorFrame::fitPaneAndFollowScroll(QPoint& accumulated)
{
    VLContraptionEditorsPane* holder = pane();
    if (holder == nullptr)
        return;
    // The scroll values are read on both sides of updateScrollbars to learn how far the view
    // moved. If a value rises from 0 to 20, the frame slips 20 pixels back on screen, and the
    // added 20 lets the next mouse move catch up.
    const QPoint before(holder->horizontalScrollBar()->value(), holder->verticalScrollBar()->value());
    holder->updateScrollbars();
    const QPoint after(holder->horizontalScrollBar()->value(), holder->verticalScrollBar()->value());
    // The frame stays under the pointer while the desk grows or scrolls.
    accumulated += after - before;
}

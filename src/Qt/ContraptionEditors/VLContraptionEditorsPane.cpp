/*
 * A scrollable desk for contraption editors: the frames are children of one large canvas inside
 * the viewport, and scrolling moves that canvas. A request to open an editor, from a caller or
 * from the listener for newly created views, looks for the view's frame on the canvas and builds
 * one only if none is found. The canvas's child list is the sole record of open frames, so lookup,
 * placement and scroll ranges all walk it. Scroll ranges follow from the frames' geometry and are
 * recomputed directly or, through a pending flag, once control returns to the event loop.
 */
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/ContraptionEditors/EditorGeometry.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <exception>
#include <iostream>
#include <vector>

// Reopens the editors of views that are created with their editor marked
// open: a loaded document's, a pasted fragment's.
class ContraptionViewCreationListener
{
public:
    explicit ContraptionViewCreationListener(VLContraptionEditorsPane& pane) : pane_(pane) {}

    void viewCreated(const Notification<ContraptionView>& notification)
    {
        // The view already counts as visible here although it has no frame yet; the search in
        // openContraptionEditor then finds nothing on the canvas and builds one. Passing false
        // leaves the scroll position alone while a document brings in its editors.
        ContraptionView* view = notification.subject();
        if (view->editorVisible())
            pane_.openContraptionEditor(view, false);
    }

private:
    VLContraptionEditorsPane& pane_;
};

VLContraptionEditorsPane* VLContraptionEditorsPane::instance()
{
    // The main window owns the pane once it is its central widget and
    // deletes it with itself; a caller after that gets a pane that lives,
    // not the deleted one.
    static QPointer<VLContraptionEditorsPane> pane;
    if (pane.isNull())
        pane = new VLContraptionEditorsPane();
    return pane;
}

VLContraptionEditorsPane::VLContraptionEditorsPane(QWidget* parent)
    : QAbstractScrollArea(parent), canvas_(new QWidget(viewport()))
{
    // The canvas and the frames stay non-native: an X window cannot be as
    // large as the canvas, and the frames' rounded masks then clip in the
    // backing store.
    canvas_->setGeometry(0, 0, editorgeometry::kCanvasExtent, editorgeometry::kCanvasExtent);
    canvas_->setBackgroundRole(QPalette::Button);
    canvas_->setAutoFillBackground(true);
    canvas_->show();

    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Strong focus covers Tab and clicks but not the wheel, which is why wheelEvent takes the
    // focus itself.
    setFocusPolicy(Qt::StrongFocus);

    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
            &VLContraptionEditorsPane::updateScrollbars);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            &VLContraptionEditorsPane::updateScrollbars);

    // The program's document is never replaced (new, open and revert reload
    // it), so its view collection is the one to follow for the pane's life.
    creationListener_ = std::make_unique<ContraptionViewCreationListener>(*this);
    // Without a document no listener is registered, and editors open only through direct calls.
    document_ = VLDocument::singleton();
    if (document_ != nullptr)
        document_->contraptionViews().createdNotifier_.addListener(
            creationListener_.get(), &ContraptionViewCreationListener::viewCreated);
}

VLContraptionEditorsPane::~VLContraptionEditorsPane()
{
    // The listener has to leave the notifier before the members are destroyed, or the notifier
    // would keep a dangling pointer. The comparison with the current singleton avoids touching a
    // document that has gone before the pane.
    if (document_ != nullptr && VLDocument::singleton() == document_)
        document_->contraptionViews().createdNotifier_.removeListener(
            creationListener_.get(), &ContraptionViewCreationListener::viewCreated);
}

// The view must not be null. For an editor that is already open this only raises the frame and, if
// asked, scrolls to it.
void VLContraptionEditorsPane::openContraptionEditor(ContraptionView* view, bool scrollIntoView)
{
    VLContraptionEditorFrame* frame = findContraptionEditorFrame(view);
    if (frame == nullptr) {
        const std::string& typeName = view->contraption().typeName();
        // The frame is a canvas child from construction on, but the unique_ptr owns it until its
        // content exists, so each early return below deletes the half-built frame and leaves the
        // view's visible flag as it was.
        auto built = std::make_unique<VLContraptionEditorFrame>(canvas_, view);
        VLContraptionEditorContentWidget* content = nullptr;
        try {
            content = findEditorBuilder(typeName)->constructor->create(built.get(), view);
        } catch (const Factory<VLContraptionEditorContentWidget>::BuilderNotFoundException&) {
            // Most contraption types have no editor.
            return;
        } catch (const std::exception& e) {
            std::cerr << "The editor of " << typeName << " could not be built: " << e.what() << std::endl;
            return;
        } catch (...) {
            std::cerr << "The editor of " << typeName << " could not be built: unknown exception"
                      << std::endl;
            return;
        }
        if (content == nullptr)
            return;
        // From here the canvas, as the Qt parent, owns the frame.
        frame = built.release();
        frame->setContentWidget(content);
        frame->updateContent();
        // A view with a stored placement keeps it. Otherwise a place is searched for now, after
        // the content is set, because the search relies on the frame's size hint.
        if (!view->editorPlacementKnown()) {
            const QPoint position = findFreeEditorPosition(frame);
            view->setEditorPosition(position.x(), position.y());
        }
        frame->show();
        // findContraptionEditorFrame skips views without this flag, so leaving it unset would make
        // the next open build a second frame for the same view.
        view->setEditorVisible();
    }
    frame->raise();
    if (scrollIntoView)
        ensureEditorVisible(frame);
    updateScrollbarsLater();
}

VLContraptionEditorFrame* VLContraptionEditorsPane::findContraptionEditorFrame(ContraptionView* view) const
{
    if (view == nullptr || !view->editorVisible())
        return nullptr;
    for (QObject* child : canvas_->children()) {
        auto* frame = qobject_cast<VLContraptionEditorFrame*>(child);
        if (frame != nullptr && frame->contraptionView() == view)
            return frame;
    }
    return nullptr;
}

EditorBuilderRegistration* VLContraptionEditorsPane::findEditorBuilder(const std::string& shortTypeName)
{
    return Factory<VLContraptionEditorContentWidget>::builderNamed(shortTypeName.c_str());
}

QPoint VLContraptionEditorsPane::findFreeEditorPosition(VLContraptionEditorFrame* frame) const
{
    std::vector<QRect> occupied;
    for (QObject* child : canvas_->children()) {
        auto* other = qobject_cast<VLContraptionEditorFrame*>(child);
        // The new frame is itself among the canvas's children and must not block its own place;
        // hidden frames don't take up room either.
        if (other != nullptr && other != frame && !other->isHidden())
            occupied.push_back(other->geometry());
    }
    // The bar values are the canvas coordinates of the viewport's top left corner, so the search
    // starts from what the user currently sees.
    return editorgeometry::findFreeEditorPosition(editorgeometry::FreePlaceQuery{
        frame->sizeHint(), QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), size(),
        occupied});
}

void VLContraptionEditorsPane::ensureEditorVisible(QWidget* frame)
{
    // A frame far out on the desk may lie beyond the range the bars have now;
    // fitted first, the bars can reach it.
    updateScrollbars();
    // Adding the canvas's offset turns canvas coordinates into viewport ones: with the canvas at x
    // = -100, a frame at x = 250 appears at 150.
    const int dx = editorgeometry::scrollCorrectionToShow(canvas_->x() + frame->x(), frame->width(),
                                                          viewport()->width());
    const int dy = editorgeometry::scrollCorrectionToShow(canvas_->y() + frame->y(), frame->height(),
                                                          viewport()->height());
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
    updateScrollbars();
}

void VLContraptionEditorsPane::updateScrollbars()
{
    // Starting at the origin makes the union span from the canvas's corner to the farthest frame.
    // A single frame at (300, 200) sized 100 x 50 gives 400 x 250; in a viewport 300 wide the
    // horizontal maximum becomes 100.
    QRect united(0, 0, 1, 1);
    int visible = 0;
    for (QObject* child : canvas_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // isVisibleTo also counts frames that would show once the pane does, so the ranges are
        // right before the window appears.
        if (widget && widget->isVisibleTo(canvas_)) {
            united |= widget->geometry();
            ++visible;
        }
    }
    // The canvas only ever grows here; closing a distant frame shrinks the scroll range but not
    // the canvas.
    canvas_->resize(std::max(canvas_->width(), united.width()), std::max(canvas_->height(), united.height()));

    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    if (visible > 0) {
        horizontal->setMaximum(std::max(0, united.width() - viewport()->width()));
        horizontal->setSingleStep(editorgeometry::kGridStep);
        horizontal->setPageStep(viewport()->width());
        vertical->setMaximum(std::max(0, united.height() - viewport()->height()));
        vertical->setSingleStep(editorgeometry::kGridStep);
        vertical->setPageStep(viewport()->height());
    } else {
        horizontal->setValue(0);
        horizontal->setMaximum(0);
        vertical->setValue(0);
        vertical->setMaximum(0);
    }
    // Direct calls clear the flag too; a timer still queued then merely repeats the calculation.
    updatePending_ = false;
}

void VLContraptionEditorsPane::updateScrollbarsLater()
{
    if (updatePending_)
        return;
    updatePending_ = true;
    // A zero timer runs after the current event is handled, so several requests in a row cost one
    // recalculation. With the pane as context, the call is dropped if the pane is deleted first.
    QTimer::singleShot(0, this, &VLContraptionEditorsPane::updateScrollbars);
}

void VLContraptionEditorsPane::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus())
        setFocus();
    QAbstractScrollArea::wheelEvent(event);
}

void VLContraptionEditorsPane::resizeEvent(QResizeEvent* event)
{
    // Maximum and page step both depend on the viewport's size, so a resize makes them stale.
    if (isVisible())
        updateScrollbarsLater();
    QAbstractScrollArea::resizeEvent(event);
}

void VLContraptionEditorsPane::childEvent(QChildEvent* event)
{
    if (event->type() == QEvent::ChildRemoved)
        updateScrollbarsLater();
    QAbstractScrollArea::childEvent(event);
}

void VLContraptionEditorsPane::scrollContentsBy(int dx, int dy)
{
    // Qt passes the negated change of the bar values: moving the horizontal bar from 0 to 40 gives
    // dx = -40 and shifts the canvas left by 40. The frames move along as its children, and their
    // own positions stay unchanged.
    canvas_->move(canvas_->pos() + QPoint(dx, dy));
}

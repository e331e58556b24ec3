#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"

#include "Qt/ContraptionEditors/EditorGeometry.h"

#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>

VLContraptionEditorsPane* VLContraptionEditorsPane::instance()
{
    static VLContraptionEditorsPane* pane = new VLContraptionEditorsPane();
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
    setFocusPolicy(Qt::StrongFocus);

    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this,
            &VLContraptionEditorsPane::updateScrollbars);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
            &VLContraptionEditorsPane::updateScrollbars);
}

VLContraptionEditorsPane::~VLContraptionEditorsPane() = default;

void VLContraptionEditorsPane::ensureEditorVisible(QWidget* frame)
{
    // A frame far out on the desk may lie beyond the range the bars have now;
    // fitted first, the bars can reach it.
    updateScrollbars();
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
    QRect united(0, 0, 1, 1);
    int visible = 0;
    for (QObject* child : canvas_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isVisibleTo(canvas_)) {
            united |= widget->geometry();
            ++visible;
        }
    }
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
    updatePending_ = false;
}

void VLContraptionEditorsPane::updateScrollbarsLater()
{
    if (updatePending_)
        return;
    updatePending_ = true;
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
    canvas_->move(canvas_->pos() + QPoint(dx, dy));
}

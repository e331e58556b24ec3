#pragma once

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <QtWidgets/QAbstractScrollArea>

#include <memory>
#include <string>

class ContraptionView;
class ContraptionViewCollection;
class ContraptionViewCreationListener;
class QWidget;
class VLContraptionEditorFrame;
class VLDocument;

// The main window's central area: a scrolling desk on which the floating
// editor frames live. The desk is a plain canvas widget, a child of the
// viewport, 8,388,606 pixels square, moved as the scroll bars move; every
// frame is a child of the canvas. The scroll bars are kept fitted to the
// frames on the desk and always reach back to the canvas origin. It is the
// one place where editors open: from the patcher's edit actions, and for
// every view the document creates with its editor marked open (a load, a
// paste), which reopens at its stored place. One pane per process. GUI
// thread.
class VLContraptionEditorsPane : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The program's pane, made without a parent at the first call (and
    // again should its owner have deleted it); the main window makes it its
    // central widget.
    static VLContraptionEditorsPane* instance();

    // The program uses instance(); tests make panes of their own. The pane
    // follows the views the program's document creates, when the document
    // exists; the document must outlive the pane.
    explicit VLContraptionEditorsPane(QWidget* parent = nullptr);
    ~VLContraptionEditorsPane() override;

    QWidget* canvas() const { return canvas_; }

    // Raises the open editor of the view's contraption, or builds, places and
    // shows a new one; scrollIntoView scrolls the desk until it is in sight.
    // A contraption type without an editor, or a builder that fails, leaves
    // nothing behind and the view as it was (a builder's exception is written
    // to standard error).
    void openContraptionEditor(ContraptionView* view, bool scrollIntoView);
    // The open editor frame of the view, or null.
    VLContraptionEditorFrame* findContraptionEditorFrame(ContraptionView* view) const;
    // The editor builder registered under a contraption's short type name;
    // throws Factory<VLContraptionEditorContentWidget>::BuilderNotFoundException
    // when there is none.
    static EditorBuilderRegistration* findEditorBuilder(const std::string& shortTypeName);
    // Where a new frame goes on the canvas: the first free place of the grid
    // in sight, else a diagonal cascade, else the origin.
    QPoint findFreeEditorPosition(VLContraptionEditorFrame* frame) const;

    // Scrolls the desk so that frame, a child of the canvas, is in sight.
    void ensureEditorVisible(QWidget* frame);

    // True while an update of the scroll bars is queued.
    bool isUpdatePending() const { return updatePending_; }

public slots:
    // Fits the scroll bars to the visible frames at once.
    void updateScrollbars();
    // Queues one updateScrollbars for however many calls come before it runs.
    void updateScrollbarsLater();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QWidget* canvas_;
    bool updatePending_ = false;
    VLDocument* document_ = nullptr;
    std::unique_ptr<ContraptionViewCreationListener> creationListener_;
};

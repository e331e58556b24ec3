#pragma once

#include <QtWidgets/QAbstractScrollArea>

class QWidget;

// The main window's central area: a scrolling desk on which the floating
// editor frames live. The desk is a plain canvas widget, a child of the
// viewport, 8,388,606 pixels square, moved as the scroll bars move; every
// frame is a child of the canvas. The scroll bars are kept fitted to the
// frames on the desk and always reach back to the canvas origin. One pane per
// process. GUI thread.
class VLContraptionEditorsPane : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The program's pane, made without a parent at the first call; the main
    // window makes it its central widget.
    static VLContraptionEditorsPane* instance();

    // The program uses instance(); tests make panes of their own.
    explicit VLContraptionEditorsPane(QWidget* parent = nullptr);
    ~VLContraptionEditorsPane() override;

    QWidget* canvas() const { return canvas_; }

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
};

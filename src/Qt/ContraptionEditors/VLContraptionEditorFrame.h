#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QFrame>

#include <memory>

class ContraptionTitleBarLabel;
class ContraptionView;
class GridConstrainedVBoxLayout;
class QTimer;
class VLContraptionEditorContentWidget;
class VLContraptionEditorsPane;
class VLToolButton;

// One open contraption editor: a window-like frame on the editors pane's
// canvas, holding the contraption's content widget below a title row (the
// contraption's name, "?", "Presets" and a close button). It refreshes its
// content every 50 ms while shown, moves by its title bar and resizes by its
// 4-pixel border in whole steps of the 10-pixel grid, keeps its placement in
// the contraption's view, shows whether the contraption is selected in the
// patcher (and selects it when clicked), and closes itself when the
// contraption leaves the patch. Only one frame is dragged at a time. GUI
// thread.
class VLContraptionEditorFrame : public QFrame
{
    Q_OBJECT

public:
    // parent: the editors pane's canvas. view: the contraption's view, which
    // the frame follows until the view goes away.
    VLContraptionEditorFrame(QWidget* parent, ContraptionView* view);
    ~VLContraptionEditorFrame() override;

    // How often the close icons shared by all frames have been drawn; for
    // tests.
    static int closeIconDrawCount();

    // Once, with a widget whose parent is this frame; anything other than a
    // content widget is ignored.
    void setContentWidget(QWidget* widget);
    VLContraptionEditorContentWidget* contentWidget() const { return contentWidget_; }

    // The contraption's view, null once it is gone or the frame is closed.
    ContraptionView* contraptionView() const;

    // While shown: the content's refresh, then the presets button's.
    virtual void updateContent();

    // The outer size, on the grid, of a frame whose content has this size.
    QSize frameSizeForContent(QSize contentSize) const;
    // The content's preferred size made outer, or the present size when the
    // content prefers none.
    QSize preferredFrameSize() const;
    // The plug-in editor's native window changed size.
    void resizeToContent(int width, int height);

    QString titleText() const;
    bool isSelected() const { return selected_; }

    // Raises the frame and makes its contraption the patcher's only selected
    // one.
    void raiseAndSelect();

    // The children the tests and the preset window address.
    VLToolButton* helpButton() const { return helpButton_; }
    VLToolButton* presetsButton() const { return presetsButton_; }
    VLToolButton* closeButton() const { return closeButton_; }
    ContraptionTitleBarLabel* titleLabel() const { return titleLabel_; }
    QFrame* separator() const { return separator_; }

    // The pane the frame lies on (the first such ancestor), or null.
    VLContraptionEditorsPane* pane() const;

public slots:
    void updateUi();
    void closeAll();
    void closeAllButThis();

protected slots:
    void helpButtonClicked();
    void presetButtonClicked();
    void closeButtonClicked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Implementation;
    friend class Implementation;

    void setSelected(bool selected);
    void setTitle(const QString& title);
    void updatePresetButton();
    void updateCloseIcons(int side);
    void updateDragZone(QPoint position);
    void stopCursorTimer();
    void applyGeometryFromView();
    void setRoundedMask();
    bool isResizable() const;
    QSize maximumFrameSize() const;
    void dragBy(QPoint globalPosition);
    void fitPaneAndFollowScroll(QPoint& accumulated);
    void filterDescendants(QObject* object);

    std::unique_ptr<Implementation> implementation_;
    VLContraptionEditorContentWidget* contentWidget_ = nullptr;
    GridConstrainedVBoxLayout* layout_ = nullptr;
    QFrame* separator_ = nullptr;
    VLToolButton* closeButton_ = nullptr;
    VLToolButton* presetsButton_ = nullptr;
    VLToolButton* helpButton_ = nullptr;
    ContraptionTitleBarLabel* titleLabel_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    int cursorTimer_ = -1;
    bool selected_ = false;
    bool presetModifiedShown_ = false;
    int presetNumberShown_ = 0;
    int pointerZone_ = 0;

    // The close glyphs in the palette's Text and HighlightedText colours and
    // the colours they were drawn in.
    QPixmap closeIcon_;
    QPixmap highlightedCloseIcon_;
};

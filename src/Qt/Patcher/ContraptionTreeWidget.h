#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QTreeWidget>

#include <cstdint>

class PatcherScene;
class PatcherWidget;
class VLDocument;
struct NewContraptionSpec;

// The palette order of two display names: locale-aware, except that the
// first run of digits of each name counts as a number, so "AuxIn2" comes
// before "AuxIn10". Only that first run is numeric: "16x16Matrix" comes
// before "4x4Matrix", since their rests compare first.
bool naturalNameLess(const QString& a, const QString& b);

// The palette beside the patcher: every builder of the contraption factory
// under its categories. A double-click or "Create Contraption" creates one;
// a drag onto the patcher carries its name and port counts as a patch
// fragment, with a picture of its node at the patcher's zoom. GUI thread.
class ContraptionTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    static constexpr int kCategoryItemType = 1000;
    static constexpr int kContraptionItemType = 1001;

    // The fixed top-level categories, in their order.
    static const QStringList& fixedCategories();

    // renderingReference gives the drag picture its colours and zoom; both
    // it and the document must outlive the tree.
    ContraptionTreeWidget(PatcherWidget* renderingReference, VLDocument& document, QWidget* parent = nullptr);
    ~ContraptionTreeWidget() override;

    QSize sizeHint() const override;

    // Clears the tree and fills it from the contraption factory.
    void populate();

    // Each expanded item with children, its text and ";", depth first.
    QByteArray expandedCategoriesText() const;
    // Expands each item with children whose text occurs anywhere in text,
    // and collapses the others.
    void restoreExpandedCategories(const QByteArray& text);

    // The factory index of the item under a viewport point, when that item
    // is the current one and carries an index.
    bool factoryIndexAt(const QPoint& viewportPoint, int32_t* factoryIndex) const;

    bool isDragging() const { return dragging_; }
    bool isDragCreating() const { return dragCreating_; }
    int32_t dragFactoryIndex() const { return dragFactoryIndex_; }

    struct DragPicture
    {
        QPixmap pixmap;
        QPoint hotSpot;
    };
    // The node of a contraption as the patcher shows it at its current zoom,
    // and the point that goes under the pointer.
    DragPicture dragPicture(const NewContraptionSpec& spec);

    // Creates a contraption of the class when the patch can hold one more.
    void createContraption(int32_t factoryIndex);

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void addBuilder(int32_t index, const QString& fullName);
    void takeRenderingColours();

    PatcherWidget* renderingReference_;
    VLDocument& document_;
    PatcherScene* pictureScene_;
    int32_t dragFactoryIndex_ = -1;
    bool dragging_ = false;
    bool dragCreating_ = false;
};

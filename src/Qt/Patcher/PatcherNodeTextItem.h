#pragma once

#include <QtWidgets/QGraphicsTextItem>

class PatchModel;
class PatcherNode;

// A node's name, and the in-place editor that renames its contraption. While
// editable it admits only the characters a contraption name may hold (others
// show the name rules in a tool tip instead), and it commits through the
// patch model on Return or Enter and when it loses the focus; a refused name
// keeps the editor open (Return) or brings the old name back (focus loss).
// A child of its node; not movable. GUI thread only.
class PatcherNodeTextItem : public QGraphicsTextItem
{
public:
    static constexpr double PADDING = 3.0;

    explicit PatcherNodeTextItem(PatcherNode* node);
    ~PatcherNodeTextItem() override;

    PatcherNode* node() const { return node_; }
    // Editable exactly while it has text interaction flags.
    bool isEditable() const { return textInteractionFlags() != Qt::NoTextInteraction; }
    QString textBeforeEdit() const { return textBeforeEdit_; }

    // The frame format, then a text width that fits the text and spans the
    // node's content, then the node's MIDI rows, which follow its width.
    void relayout();
    // Inserts the clipboard's text at the cursor, spaces made underscores,
    // up to the first character a name may not hold.
    void pasteName();
    void selectAllText();
    void clearTextSelection();
    // The model's name rules in a tool tip over the label, through the
    // scene's first view; nothing without a view.
    void showNameRulesTip();

    // The label whose commit (or context menu) is running: while set, focus
    // changes start no commit of their own.
    static PatcherNodeTextItem* committingLabel;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void setupFrameFormat();
    // The scene's model, or null (no patcher scene, or no model).
    PatchModel* model() const;
    // The text becomes name, with the node's geometry prepared and the
    // label laid out again.
    void replaceText(const QString& name);
    void acceptWhileEditable(QGraphicsSceneMouseEvent* event);

    PatcherNode* const node_;
    QString textBeforeEdit_;
    // Set from the first focus of an edit until it ends: a refused name's
    // message box takes the focus and gives it back after the commit, and
    // that return must not take the refused text as the name to go back to.
    bool editing_ = false;
};

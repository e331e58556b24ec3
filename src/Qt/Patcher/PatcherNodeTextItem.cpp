/*
 * Shows a node's name and turns it into an editor whose result goes to the patch model. Typed keys
 * pass a filter in keyPressEvent() and pasted text passes the one in pasteName(); after a change
 * of text, relayout() fits the label and the node around it. A name is handed to
 * renameContraption() in two places: on Return or Enter, and in focusOutEvent(), which also closes
 * the editor. The static committingLabel keeps focus changes caused by a commit or a menu from
 * starting another commit, while textBeforeEdit_ and editing_ carry the old name through the whole
 * edit.
 */
#include "Qt/Patcher/PatcherNodeTextItem.h"

#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QtMath>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextFrameFormat>
#include <QtGui/QTextOption>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <memory>

// One pointer serves all labels, so while one label commits, focus changes of the others start no
// commit either.
PatcherNodeTextItem* PatcherNodeTextItem::committingLabel = nullptr;

PatcherNodeTextItem::PatcherNodeTextItem(PatcherNode* node) : QGraphicsTextItem(node), node_(node)
{
    // Without wrapping, a narrow text width cannot break the name into several lines, and
    // idealWidth() in relayout() measures the whole name.
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    document()->setDefaultTextOption(option);
    setupFrameFormat();
    setFlag(ItemIsMovable, false);
    setTextWidth(-1);
}

PatcherNodeTextItem::~PatcherNodeTextItem()
{
    // Left set after its label is gone, the pointer would keep the remaining labels from
    // committing when they lose the focus.
    if (committingLabel == this)
        committingLabel = nullptr;
}

// Setting plain text gives the document a new root frame with the default margin, which is why
// relayout() applies this format again each time.
void PatcherNodeTextItem::setupFrameFormat()
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    format.setBorder(0);
    format.setMargin(0);
    format.setPadding(PADDING);
    root->setFrameFormat(format);
}

PatchModel* PatcherNodeTextItem::model() const
{
    const auto* patcher = qobject_cast<const PatcherScene*>(scene());
    return patcher != nullptr ? patcher->patchModel() : nullptr;
}

void PatcherNodeTextItem::relayout()
{
    setupFrameFormat();
    // The 6.0 is room beyond the text itself. With a content width of 100 the floor is 100 - 2 * 3
    // = 94: a text 50 wide gives max(56, 94) = 94, and one 120 wide gives 126.
    const double width = std::max(document()->idealWidth() + 6.0, node_->contentWidth() - 2.0 * PADDING);
    if (textWidth() != width)
        setTextWidth(width);
    node_->placeMidiRows();
    node_->update();
}

void PatcherNodeTextItem::replaceText(const QString& name)
{
    // The notice has to come before the text changes, because the scene needs the node's old
    // bounds to repaint and index it.
    node_->prepareGeometryChange();
    setPlainText(name);
    relayout();
}

void PatcherNodeTextItem::selectAllText()
{
    // textCursor() returns a copy, so the selection reaches the label only through
    // setTextCursor().
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
}

void PatcherNodeTextItem::clearTextSelection()
{
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
}

void PatcherNodeTextItem::pasteName()
{
    PatchModel* names = model();
    if (names == nullptr)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    QString result;
    // If the model admits letters and underscores but no exclamation mark, "my osc!2" yields
    // "my_osc": the space is replaced without asking the model, and the mark ends the loop.
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            result.append(QLatin1Char('_'));
            continue;
        }
        // The range test comes before the cast, as a bare cast would cut U+0141 down to 0x41 and
        // let it through as "A". Anything beyond ASCII becomes '\0' and stops the paste.
        const char narrow = c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\0';
        if (narrow == '\0' || !names->isValidNameCharacter(narrow))
            break;
        result.append(c);
    }
    // insertText() deletes the selected text first, so an empty result has to stop here to leave
    // the name as it was.
    if (result.isEmpty())
        return;
    node_->prepareGeometryChange();
    QTextCursor cursor = textCursor();
    cursor.insertText(result);
    setTextCursor(cursor);
    relayout();
}

void PatcherNodeTextItem::showNameRulesTip()
{
    PatchModel* names = model();
    if (names == nullptr || scene() == nullptr || scene()->views().isEmpty())
        return;
    const QString text = names->nameRulesText();
    if (text.isEmpty())
        return;
    QGraphicsView* view = scene()->views().first();
    // The label's scene rectangle goes through viewport coordinates to global ones, since QToolTip
    // places its text on the screen.
    const QRectF inView = view->viewportTransform().mapRect(sceneBoundingRect());
    const QPoint topLeft(qFloor(inView.left()), qFloor(inView.top()));
    const QRect rectangle(view->viewport()->mapToGlobal(topLeft),
                          QSize(qCeil(inView.width()), qCeil(inView.height())));
    VLToolTipLabel::instance()->hide();
    // The area that keeps the tip open is in the widget's coordinates.
    QToolTip::showText(rectangle.center(), text, view,
                       QRect(view->mapFromGlobal(rectangle.topLeft()), rectangle.size()));
}

void PatcherNodeTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // QGraphicsTextItem outlines an item that has the focus. The flag is taken out of a copy, as
    // the option passed in is const.
    QStyleOptionGraphicsItem withoutFocus(*option);
    withoutFocus.state &= ~QStyle::State_HasFocus;
    // The colour is looked up on each paint, so a new colour set or a change in the node's
    // selection needs no separate notice to the label.
    if (const auto* patcher = qobject_cast<const PatcherScene*>(scene()); patcher && patcher->colours()) {
        const QColor colour =
            patcher->colours()->colour(node_->isSelected() ? "HighlightedSchematicText" : "SchematicText");
        // Setting the colour repaints: only a change may do so.
        if (defaultTextColor() != colour)
            setDefaultTextColor(colour);
    }
    QGraphicsTextItem::paint(painter, &withoutFocus, widget);
}

void PatcherNodeTextItem::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool control = event->modifiers() & Qt::ControlModifier;
    // The old name goes back in before clearFocus(), because focusOutEvent() commits whatever text
    // the label holds at that moment.
    if (key == Qt::Key_Escape) {
        node_->prepareGeometryChange();
        setPlainText(textBeforeEdit_);
        clearFocus();
        relayout();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PatchModel* names = model();
        bool ok = true;
        if (names != nullptr && node_->modelNode() != nullptr) {
            // Should the rename take the focus away, for instance with a message box,
            // focusOutEvent() must not commit the same text from inside this commit.
            committingLabel = this;
            ok = names->renameContraption(node_->nodeRef(), toPlainText());
            committingLabel = nullptr;
        }
        // The guard is already off, so for a node with a model node clearFocus() runs the whole of
        // focusOutEvent(): it passes the name to the model once more and then closes the editor.
        // After a refusal the text stays, selected for retyping.
        if (ok)
            clearFocus();
        else
            selectAllText();
        return;
    }
    // Caught before the base class, which would insert the clipboard's text without the name
    // filter.
    if (control && key == Qt::Key_V) {
        pasteName();
        return;
    }
    // Keys that carry no text pass, among them the presses that contextMenuEvent() makes up with
    // an empty string. The keys named here may carry a control character as their text, which the
    // name check would turn down.
    const bool passes = event->text().isEmpty() || key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                        key == Qt::Key_Left || key == Qt::Key_Right ||
                        (control && (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_X));
    if (!passes) {
        // The name rules are about 8-bit characters: anything beyond ASCII
        // fails them.
        const char16_t first = event->text().at(0).unicode();
        const char narrow = first < 0x80 ? static_cast<char>(first) : '\0';
        PatchModel* names = model();
        if (names == nullptr || !names->isValidNameCharacter(narrow)) {
            showNameRulesTip();
            return;
        }
    }
    node_->prepareGeometryChange();
    QGraphicsTextItem::keyPressEvent(event);
    relayout();
}

void PatcherNodeTextItem::focusInEvent(QFocusEvent* event)
{
    QGraphicsTextItem::focusInEvent(event);
    if (node_->modelNode() == nullptr)
        return;
    if (!isEditable()) {
        clearFocus();
        return;
    }
    selectAllText();
    // When "sine" is edited to a name that is refused, the focus may come back with the refused
    // text in the label; textBeforeEdit_ still holds "sine", so Escape can restore it.
    if (committingLabel == nullptr && !editing_) {
        textBeforeEdit_ = toPlainText();
        editing_ = true;
    }
    setCursor(Qt::IBeamCursor);
}

void PatcherNodeTextItem::focusOutEvent(QFocusEvent* event)
{
    // The base class still gets the event, but the edit stays open: editing_, the old name and the
    // interaction flags are left alone.
    if (committingLabel != nullptr || node_->modelNode() == nullptr) {
        QGraphicsTextItem::focusOutEvent(event);
        return;
    }
    // The text item would keep its selection, and go on showing it, after the focus is gone.
    clearTextSelection();
    QGraphicsTextItem::focusOutEvent(event);
    committingLabel = this;
    const QString text = toPlainText();
    PatchModel* names = model();
    // An empty name is never offered to the model, it reverts at once. Without a model any other
    // text simply stays.
    const bool revert =
        text.isEmpty() || (names != nullptr && !names->renameContraption(node_->nodeRef(), text));
    if (revert)
        replaceText(textBeforeEdit_);
    committingLabel = nullptr;
    editing_ = false;
    // This makes isEditable() false, so later mouse presses are no longer claimed for the editor.
    setTextInteractionFlags(Qt::NoTextInteraction);
    unsetCursor();
    if (scene() != nullptr && !scene()->views().isEmpty())
        scene()->views().first()->viewport()->unsetCursor();
    node_->update();
}

void PatcherNodeTextItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // An ignored event goes on to the items beneath, so the label of a closed editor does not
    // block the node's own handling.
    if (!isEditable()) {
        event->ignore();
        return;
    }
    event->accept();
    const QTextCursor remembered = textCursor();
    const bool selection = remembered.hasSelection();

    auto menu = std::make_unique<QMenu>();
    QAction* cut = menu->addAction(QStringLiteral("Cut"));
    cut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    cut->setEnabled(selection);
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    copy->setEnabled(selection);
    QAction* paste = menu->addAction(QStringLiteral("Paste"));
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    paste->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    QAction* selectAll = menu->addAction(QStringLiteral("Select All"));
    selectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));

    // The menu takes the focus while it runs; that must not commit.
    committingLabel = this;
    QAction* chosen = menu->exec(event->screenPos());
    // focusInEvent() selects the whole text when the focus returns from the menu. The user's own
    // selection has to be back before Cut, Copy or Paste works on it.
    setTextCursor(remembered);
    // Cut and Copy run as key presses, so they take the same path as the keyboard, with relayout()
    // at its end. A dismissed menu returns null, which matches no branch.
    if (chosen == cut || chosen == copy) {
        QKeyEvent press(QEvent::KeyPress, chosen == cut ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier,
                        QString());
        keyPressEvent(&press);
    } else if (chosen == paste) {
        pasteName();
    } else if (chosen == selectAll) {
        selectAllText();
    }
    committingLabel = nullptr;
}

void PatcherNodeTextItem::acceptWhileEditable(QGraphicsSceneMouseEvent* event)
{
    // Presses inside a name being edited belong to the editor, not to the
    // node or the scene's interactors.
    if (isEditable())
        event->accept();
}

void PatcherNodeTextItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The text control treats a press on selected text as the possible start of a drag; with the
    // selection gone, the press places the cursor instead.
    if (event->button() == Qt::LeftButton && isEditable())
        clearTextSelection();
    QGraphicsTextItem::mousePressEvent(event);
    // Accepting comes after the base call, so that it has the last word if the base class ignored
    // the event.
    acceptWhileEditable(event);
}

void PatcherNodeTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseMoveEvent(event);
    acceptWhileEditable(event);
}

void PatcherNodeTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseReleaseEvent(event);
    acceptWhileEditable(event);
}

void PatcherNodeTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseDoubleClickEvent(event);
    acceptWhileEditable(event);
}

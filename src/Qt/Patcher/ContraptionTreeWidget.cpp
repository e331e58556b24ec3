/*
 * Fills a tree with the builders of the signal processor factory and turns double-clicks, menu
 * choices and drags on its items into new contraptions in the document. Populating lays down the
 * fixed categories, then places one builder at a time by the dotted parts of its full name. Each
 * contraption item stores its factory index, which the mouse, menu and drag handlers read back.
 * Those indices match the registry only as it was numbered at that moment, so the tree has to be
 * populated again after a renumbering. Creating goes through the document's selection, while a
 * drag packs the name and port counts into a patch fragment.
 */
#include "Qt/Patcher/ContraptionTreeWidget.h"

#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/PatcherWidget.h"
#include "Qt/SharedUI/VLQtHelp.h"

#include <QtCore/QMimeData>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

// Alpha 0 makes the fill leave the pixmap see-through, so the drag picture shows the node without
// a box around it.
const QColor kTransparent(255, 255, 255, 0);

// The first run of digits of a name as a number (0 without one), and the
// name without it.
struct SplitName
{
    QString rest;
    qulonglong number = 0;
};

// "AuxIn10" gives rest "AuxIn" and number 10; "16x16Matrix" gives rest "x16Matrix" and number 16.
// A run too long for 64 bits fails to convert and counts as 0.
SplitName splitAtFirstDigits(const QString& name)
{
    qsizetype start = 0;
    while (start < name.size() && !name[start].isDigit())
        ++start;
    if (start == name.size())
        return {name, 0};
    qsizetype end = start;
    while (end < name.size() && name[end].isDigit())
        ++end;
    SplitName split;
    split.number = name.mid(start, end - start).toULongLong();
    split.rest = name.left(start) + name.mid(end);
    return split;
}

bool hasDigit(const QString& name)
{
    for (QChar c : name)
        if (c.isDigit())
            return true;
    return false;
}

// The index a contraption item carries, or -1.
int32_t factoryIndexOf(const QTreeWidgetItem* item)
{
    // Null is accepted, so callers can pass currentItem() or itemAt() results unchecked.
    // Categories stop here because they carry no index.
    if (item == nullptr || item->type() != ContraptionTreeWidget::kContraptionItemType)
        return -1;
    bool ok = false;
    const int index = item->data(0, Qt::UserRole).toInt(&ok);
    return ok ? index : -1;
}

// Without the selectable and drag flags a category can be opened and closed but not dragged. The
// caller must insert the item into the tree, which then owns it.
QTreeWidgetItem* makeCategory(const QString& text)
{
    auto* item = new QTreeWidgetItem(QStringList{text}, ContraptionTreeWidget::kCategoryItemType);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// Where the builder of that full name, seen at an index before, is now; the
// last of equal names, as the palette shows that one; -1 when it is gone.
int32_t currentFactoryIndexOf(const std::string& fullName, int32_t seenAt)
{
    // The old position is tried first, but the registry may have shrunk: with seenAt 7 and 5
    // builders left, the bounds test fails and the search runs from 4 down to 0. seenAt must not
    // be negative.
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    if (seenAt < registry.builderCount() && fullName == registry.builderAt(seenAt)->constructor->fullName())
        return seenAt;
    for (int32_t i = registry.builderCount() - 1; i >= 0; --i)
        if (fullName == registry.builderAt(i)->constructor->fullName())
            return i;
    return -1;
}

// The visit comes before the descent, so a parent is handled ahead of its children.
template <class Visit>
void walkDepthFirst(QTreeWidgetItem* item, const Visit& visit)
{
    visit(item);
    for (int i = 0; i < item->childCount(); ++i)
        walkDepthFirst(item->child(i), visit);
}

} // namespace

// A strict order: names with equal rest and number, such as "In2" and "In02", are not less in
// either direction. A name without digits has number 0, so "Gain" comes before "Gain2".
bool naturalNameLess(const QString& a, const QString& b)
{
    // Splitting would lead to the same answer, with whole names as rests and both numbers 0; this
    // skips the work.
    if (!hasDigit(a) && !hasDigit(b))
        return QString::localeAwareCompare(a, b) < 0;
    const SplitName x = splitAtFirstDigits(a);
    const SplitName y = splitAtFirstDigits(b);
    const int byRest = QString::localeAwareCompare(x.rest, y.rest);
    if (byRest != 0)
        return byRest < 0;
    return x.number < y.number;
}

// Builders join these categories by exact text, and populate looks up "Beta" and "VST Plugins" by
// the same spelling, so a renamed entry must be changed there too.
const QStringList& ContraptionTreeWidget::fixedCategories()
{
    static const QStringList categories{"Input / Output", "Signal Generators", "Effects", "Filters", "Dynamics",
                                        "Mixers",         "Buses",             "Beta",    "VST Plugins"};
    return categories;
}

// The tree stays empty until populate is called. Enabling drags is what makes the item view call
// startDrag.
ContraptionTreeWidget::ContraptionTreeWidget(PatcherWidget* renderingReference, VLDocument& document,
                                             QWidget* parent)
    : QTreeWidget(parent), renderingReference_(renderingReference), document_(document),
      pictureScene_(new PatcherScene(this))
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setColumnCount(1);
    takeRenderingColours();
}

ContraptionTreeWidget::~ContraptionTreeWidget() = default;

QSize ContraptionTreeWidget::sizeHint() const
{
    return QSize(100, 400);
}

// Runs at construction and again on palette changes. Without a patcher the tree's own colours
// serve instead.
void ContraptionTreeWidget::takeRenderingColours()
{
    QWidget* reference = renderingReference_ != nullptr ? static_cast<QWidget*>(renderingReference_) : this;
    pictureScene_->setColours(appearanceColoursForWidget(reference));
    pictureScene_->setBackgroundBrush(kTransparent);
}

// Throws away all items and with them the expansion state; a caller who wants to keep that takes
// expandedCategoriesText before and passes it to restoreExpandedCategories after.
void ContraptionTreeWidget::populate()
{
    clear();
    for (const QString& category : fixedCategories()) {
        QTreeWidgetItem* item = makeCategory(category);
        addTopLevelItem(item);
        // Expanding works only on an item that is already in a tree, so this has to follow the
        // insertion.
        item->setExpanded(true);
    }
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    // Ascending order matters: addBuilder lets a later builder replace an earlier one of the same
    // name, and currentFactoryIndexOf searches from the end to agree with that.
    for (int32_t i = 0; i < registry.builderCount(); ++i)
        addBuilder(i, QString::fromUtf8(registry.builderAt(i)->constructor->fullName()));
    // Only these two vanish when no builder landed in them; the other fixed categories stay even
    // when empty. Taking an item out of the tree hands over its ownership, hence the delete.
    for (const char* optional : {"Beta", "VST Plugins"}) {
        const QList<QTreeWidgetItem*> found = findItems(QString::fromLatin1(optional), Qt::MatchExactly);
        for (QTreeWidgetItem* item : found)
            if (item->parent() == nullptr && item->childCount() == 0)
                delete takeTopLevelItem(indexOfTopLevelItem(item));
    }
}

// The last part names the contraption and the parts before it are nested categories:
// "Effects.Delay.Echo?x" becomes "Echo" under "Delay" under "Effects". Empty parts are dropped, so
// a doubled dot makes no nameless category.
void ContraptionTreeWidget::addBuilder(int32_t index, const QString& fullName)
{
    const QStringList parts = fullName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    QTreeWidgetItem* level = nullptr;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i == 0) {
            // The loop condition ends the search at the first match. An unknown top-level category
            // is appended after those already there, not sorted in.
            for (int t = 0; t < topLevelItemCount() && level == nullptr; ++t)
                if (topLevelItem(t)->text(0) == part)
                    level = topLevelItem(t);
            if (level == nullptr) {
                level = makeCategory(part);
                addTopLevelItem(level);
                level->setExpanded(true);
            }
            continue;
        }
        QTreeWidgetItem* found = nullptr;
        int insertAt = level->childCount();
        for (int c = 0; c < level->childCount(); ++c) {
            QTreeWidgetItem* child = level->child(c);
            if (child->type() == kCategoryItemType && child->text(0) == part) {
                found = child;
                break;
            }
        }
        if (found == nullptr) {
            // Subcategories are kept in locale order ahead of the contraptions, so the new one
            // goes before the first contraption or the first category with a greater name, else at
            // the end.
            for (int c = 0; c < level->childCount(); ++c) {
                QTreeWidgetItem* child = level->child(c);
                if (child->type() == kContraptionItemType || QString::localeAwareCompare(child->text(0), part) > 0) {
                    insertAt = c;
                    break;
                }
            }
            found = makeCategory(part);
            level->insertChild(insertAt, found);
        }
        level = found;
    }
    // A name of one part has no category; it goes to a category of its own
    // name, as a full name is expected to carry one.
    if (level == nullptr) {
        level = makeCategory(parts.front());
        addTopLevelItem(level);
        level->setExpanded(true);
    }

    // The part from "?" on is not shown, so names that differ only there share one display name
    // and, within a category, one item.
    QString displayName = parts.back();
    const qsizetype question = displayName.indexOf(QLatin1Char('?'));
    if (question >= 0)
        displayName.truncate(question);

    auto* item = new QTreeWidgetItem(QStringList{displayName}, kContraptionItemType);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    // This is the link back to the factory that factoryIndexOf reads; the full name itself is not
    // stored in the item.
    item->setData(0, Qt::UserRole, index);

    // A builder with a display name already in this category takes over that item's place, so the
    // order stays intact and no duplicate appears.
    for (int c = 0; c < level->childCount(); ++c) {
        QTreeWidgetItem* child = level->child(c);
        if (child->type() == kContraptionItemType && child->text(0) == displayName) {
            delete level->takeChild(c);
            level->insertChild(c, item);
            return;
        }
    }
    // Contraptions are kept in natural order behind the subcategories. With "AuxIn2" and "AuxIn10"
    // present, "AuxIn3" passes the first and is inserted before the second.
    int insertAt = level->childCount();
    for (int c = 0; c < level->childCount(); ++c) {
        QTreeWidgetItem* child = level->child(c);
        if (child->type() == kContraptionItemType && !naturalNameLess(child->text(0), displayName)) {
            insertAt = c;
            break;
        }
    }
    level->insertChild(insertAt, item);
}

// With "Effects" and its child "Delay" open, the result is "Effects;Delay;". Only the item's own
// text is written, not its path.
QByteArray ContraptionTreeWidget::expandedCategoriesText() const
{
    QByteArray text;
    for (int t = 0; t < topLevelItemCount(); ++t)
        walkDepthFirst(topLevelItem(t), [&text](QTreeWidgetItem* item) {
            if (item->childCount() > 0 && item->isExpanded())
                text += item->text(0).toLatin1() + ';';
        });
    return text;
}

// Needs a populated tree, since it only changes items that exist. The text is converted just as
// expandedCategoriesText does, so both sides compare the same bytes.
void ContraptionTreeWidget::restoreExpandedCategories(const QByteArray& text)
{
    for (int t = 0; t < topLevelItemCount(); ++t)
        walkDepthFirst(topLevelItem(t), [&text](QTreeWidgetItem* item) {
            if (item->childCount() > 0)
                item->setExpanded(text.contains(item->text(0).toLatin1()));
        });
}

// The output is left untouched when the answer is false, and may be null when only the answer
// matters.
bool ContraptionTreeWidget::factoryIndexAt(const QPoint& viewportPoint, int32_t* factoryIndex) const
{
    QTreeWidgetItem* item = itemAt(viewportPoint);
    if (item == nullptr || item != currentItem())
        return false;
    const int32_t index = factoryIndexOf(item);
    if (index < 0)
        return false;
    if (factoryIndex != nullptr)
        *factoryIndex = index;
    return true;
}

void ContraptionTreeWidget::createContraption(int32_t factoryIndex)
{
    // When the patch refuses, nothing happens and the caller is not told.
    if (document_.patch().canCreateContraption(factoryIndex))
        document_.patcherSelection().createContraption(factoryIndex);
}

bool ContraptionTreeWidget::event(QEvent* event)
{
    // The drag picture's colours are stored in its scene, so they have to be fetched again when
    // the palette changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        takeRenderingColours();
    return QTreeWidget::event(event);
}

void ContraptionTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    int32_t index = -1;
    // A hit on the current contraption ends here and does not reach the base class, which still
    // gets the other double-clicks, such as those that open or close a category.
    if (factoryIndexAt(event->position().toPoint(), &index)) {
        createContraption(index);
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void ContraptionTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    int32_t index = -1;
    const bool onContraption = factoryIndexAt(event->pos(), &index);
    QMenu menu(this);
    QAction* create = nullptr;
    QAction* help = nullptr;
    if (onContraption) {
        create = menu.addAction(tr("Create Contraption"));
        menu.setDefaultAction(create);
        help = menu.addAction(tr("Help"));
        menu.addSeparator();
    }
    // The widget's own actions are offered everywhere, also off a contraption; they fire their own
    // signals, so the code after exec deals only with the two entries made above.
    menu.addActions(actions());
    // The name is copied before the menu opens, because it has to identify the builder after exec,
    // when the index may be stale.
    const std::string fullName =
        onContraption ? std::string(Factory<SignalProcessor>::builderAt(index)->constructor->fullName())
                      : std::string();
    QAction* chosen = menu.exec(event->globalPos());
    if (!onContraption || chosen == nullptr)
        return;
    // The plug-in rescan's shortcut works while the menu is open, and a
    // rescan renumbers the builders: the index may now name another builder
    // or none at all.
    index = currentFactoryIndexOf(fullName, index);
    if (index < 0)
        return;
    if (chosen == create) {
        createContraption(index);
    } else if (chosen == help) {
        // Help is looked up by the part after the last dot: "Effects.Echo" gives "Echo". Unlike
        // the display name, it keeps a "?" and what follows.
        const std::size_t dot = fullName.rfind('.');
        displayContraptionHelp(fullName.substr(dot == std::string::npos ? 0 : dot + 1).c_str());
    }
}

void ContraptionTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void ContraptionTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Only patch fragments are let over the palette; the drop itself is refused in dropEvent.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kPatchFragmentMimeType))) {
        setDropIndicatorShown(true);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ContraptionTreeWidget::dropEvent(QDropEvent* event)
{
    // A palette item dropped back on the palette changes nothing.
    event->ignore();
}

// Builds a temporary node in the private scene, renders it at the patcher's zoom and removes it
// again. A node covering 60 by 20 at the origin gives a source of 62 by 22 with the margin, and at
// zoom 2 a pixmap of 124 by 44.
ContraptionTreeWidget::DragPicture ContraptionTreeWidget::dragPicture(const NewContraptionSpec& spec)
{
    QTransform matrix = renderingReference_ != nullptr ? renderingReference_->transform() : QTransform();
    // Dropping the translation leaves zoom only, as the patcher's scroll position has no place in
    // the picture.
    matrix = QTransform(matrix.m11(), matrix.m12(), matrix.m21(), matrix.m22(), 0, 0);
    auto count = [](int32_t n) { return n < 0 ? 0 : n; };
    PatcherNode* node =
        pictureScene_->createNode(0, 0, QString::fromStdString(spec.name), count(spec.audioInletCount),
                                  count(spec.audioOutletCount), count(spec.midiInletCount),
                                  count(spec.midiOutletCount), nullptr);
    node->setState(PatcherNode::NodeDragged);
    node->show();
    node->setSelected(true);
    // Child items may reach beyond the node's own rectangle, so they are included in the area to
    // render.
    const QRectF source = node->mapRectToScene(node->boundingRect() | node->childrenBoundingRect())
                              .adjusted(-1, -1, 1, 1);
    const QRectF mapped = matrix.mapRect(source);
    DragPicture picture;
    // Rounding up keeps a fractional last column or row: a width of 41.2 becomes 42.
    picture.pixmap = QPixmap(static_cast<int>(std::ceil(mapped.width())), static_cast<int>(std::ceil(mapped.height())));
    picture.pixmap.fill(kTransparent);
    {
        // The inner block ends the painter before the pixmap is used further.
        QPainter painter(&picture.pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        pictureScene_->render(&painter, QRectF(picture.pixmap.rect()), source, Qt::KeepAspectRatio);
    }
    const QPointF origin = node->scenePos();
    const double offset = PatcherWidget::dropOffset();
    // The scales come from the rounded pixmap, not from the matrix, so the hot spot fits the
    // picture as rendered.
    const double sx = picture.pixmap.width() / source.width();
    const double sy = picture.pixmap.height() / source.height();
    // The pointer holds the point that lies dropOffset() to the right of the node's origin, on the
    // origin's height.
    picture.hotSpot = QPoint(static_cast<int>(std::lround((origin.x() + offset - source.left()) * sx)),
                             static_cast<int>(std::lround((origin.y() - source.top()) * sy)));
    // A node left behind would show up in the next picture.
    delete node;
    return picture;
}

void ContraptionTreeWidget::startDrag(Qt::DropActions)
{
    const int32_t index = factoryIndexOf(currentItem());
    if (index < 0)
        return;
    // Set before the checks and not reset afterwards, so the index alone does not tell whether a
    // drag is running; the two flags do.
    dragFactoryIndex_ = index;
    const std::optional<NewContraptionSpec> spec = document_.patcherSelection().makeNewContraptionSpec(index);
    if (!spec || !document_.patch().canCreateContraption(index))
        return;
    // True from building the fragment until exec returns, whereas dragging_ covers exec alone. No
    // return may be added in between, or the flag would stay set.
    dragCreating_ = true;
    PatchFragment fragment;
    fragment.name = QString::fromStdString(spec->name);
    // A count the class does not register is written as 0.
    const int32_t counts[4] = {spec->audioInletCount, spec->audioOutletCount, spec->midiInletCount,
                               spec->midiOutletCount};
    for (int i = 0; i < 4; ++i)
        fragment.counts[static_cast<std::size_t>(i)] = counts[i] < 0 ? 0 : counts[i];
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kPatchFragmentMimeType), writePatchFragment(fragment));
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(data);
    const DragPicture picture = dragPicture(*spec);
    drag->setPixmap(picture.pixmap);
    drag->setHotSpot(picture.hotSpot);
    document_.patcherSelection().deselectAll();
    dragging_ = true;
    // Blocks in a nested event loop until the drop or cancel, so other handlers run meanwhile and
    // can query the flags.
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    dragging_ = false;
    dragCreating_ = false;
    // After a drop that was taken, the keyboard focus follows to the receiving widget; a null
    // target or one that is no widget is passed over.
    if (result != Qt::IgnoreAction) {
        if (auto* target = qobject_cast<QWidget*>(drag->target()))
            target->setFocus();
    }
    // The drag manager deletes the drag itself once the event loop runs.
}

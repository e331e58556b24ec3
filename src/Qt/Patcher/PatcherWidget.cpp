/*
 * Shows a patch scene in a zoomable view and turns palette drags into live node previews. A drag
 * that enters is decoded into a name and port counts, which become a temporary node steered by an
 * interactor; later drag moves and the drop reach that interactor as synthetic mouse events. The
 * preview node and its interactor are held in function-local statics shared by every instance, so
 * enter, move, leave and drop must keep the two in step. Key handling decides whether a key goes
 * to shortcuts, to name editing or to deleting the selection.
 */
#include "Qt/Patcher/PatcherWidget.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Patcher/PatcherInteractors.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Qt/Patcher/PatcherScene.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Inclusive limit for each port count read from drag data: 1024 is accepted, 1025 rejects the
// whole fragment.
constexpr int kMaximumPortCount = 1024;

// Picks the keys a focused name editor must receive before shortcuts do. A, C, V and X count only
// with Ctrl held; the others count with any modifiers.
bool isNameKeyForEditing(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
        return (key->modifiers() & Qt::ControlModifier) != 0;
    default:
        return false;
    }
}

} // namespace

// Streams five strings, the name and then the four counts as decimal text. parsePatchFragment
// reads them back in this order, so both must change together.
QByteArray writePatchFragment(const PatchFragment& fragment)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << fragment.name;
    for (int count : fragment.counts)
        stream << QString::number(count, 10);
    return bytes;
}

// Accepts a fragment completely or not at all: a missing format, a short stream, a bad name or a
// bad count gives nullopt.
std::optional<PatchFragment> parsePatchFragment(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(kPatchFragmentMimeType)))
        return std::nullopt;
    QDataStream stream(data->data(QString::fromLatin1(kPatchFragmentMimeType)));
    QString strings[5];
    for (QString& text : strings) {
        stream >> text;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
    }
    // Bytes left after the fifth string mean another layout, so they are refused too.
    if (!stream.atEnd())
        return std::nullopt;
    PatchFragment fragment;
    fragment.name = strings[0];
    if (!isValidContraptionName(fragment.name.toStdString()))
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int count = strings[i + 1].toInt(&ok, 10);
        // toInt clears ok for empty, non-numeric or overflowing text, which keeps such text from
        // passing as a count of 0.
        if (!ok || count < 0 || count > kMaximumPortCount)
            return std::nullopt;
        fragment.counts[static_cast<std::size_t>(i)] = count;
    }
    return fragment;
}

PatcherWidget::PatcherWidget()
{
    // The scene is a child of the widget, so it still exists while the destructor body runs.
    auto* scene = new PatcherScene(this);
    scene->setColours(appearanceColoursForWidget(this));
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScene(scene);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setRenderHint(QPainter::Antialiasing, true);
    setTransform(QTransform());
    setMinimumSize(400, 400);
    setWindowTitle(tr("Patcher Test"));
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, scene, &PatcherScene::recomputeSceneRectLater);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, scene, &PatcherScene::recomputeSceneRectLater);
}

PatcherWidget::~PatcherWidget()
{
    // A preview of this view's scene must not outlive it.
    if (PatcherNode* node = dropPreviewNode().get(); node != nullptr && node->scene() == scene())
        discardDropPreview();
}

PatcherScene* PatcherWidget::patcherScene() const
{
    return static_cast<PatcherScene*>(scene());
}

// Distance from the node's left position to the cursor during a palette drag: 2 * 12.8 + 6.4 = 32
// scene units.
double PatcherWidget::dropOffset()
{
    return 2 * PatcherScene::PORT_SPACING + PatcherScene::NODE_HORIZONTAL_MARGIN;
}

PatcherNodePointer& PatcherWidget::dropPreviewNode()
{
    static PatcherNodePointer node;
    return node;
}

// A plain pointer that nothing resets when the interactor is deleted, so discardDropPreview looks
// it up among the installed interactors before using it.
ExperimentalAdvancedPatcherNodeDragInteractor*& PatcherWidget::dropDragInteractor()
{
    static ExperimentalAdvancedPatcherNodeDragInteractor* interactor = nullptr;
    return interactor;
}

// Both values are needed: with a null source or an empty callback, isPaletteDrag turns every drag
// away.
void PatcherWidget::setPaletteDragSource(QObject* source, std::function<bool()> isDragCreating)
{
    paletteSource_ = source;
    paletteDragCreating_ = std::move(isDragCreating);
}

double PatcherWidget::viewScale() const
{
    return transform().mapRect(QRectF(0, 0, 1, 1)).width();
}

bool PatcherWidget::zoomBy(double factor)
{
    // The step is tried on a copy of the transform first. One that would leave the range is
    // refused whole, not clamped, so the scale can stop short of a limit.
    const double s = QTransform(transform()).scale(factor, factor).mapRect(QRectF(0, 0, 1, 1)).width();
    if (s < kMinimumScale || s > kMaximumScale)
        return false;
    scale(factor, factor);
    emit viewScaleChanged();
    return true;
}

bool PatcherWidget::event(QEvent* event)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of
    // triggering a matching shortcut.
    if (event->type() == QEvent::ShortcutOverride && scene() != nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (scene()->mouseGrabberItem() != nullptr && key->key() == Qt::Key_Alt)
            event->accept();
        else if (dynamic_cast<PatcherNodeTextItem*>(scene()->focusItem()) != nullptr && isNameKeyForEditing(key))
            event->accept();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        if (scene() != nullptr)
            patcherScene()->setColours(appearanceColoursForWidget(this));
    }
    return QGraphicsView::event(event);
}

void PatcherWidget::keyPressEvent(QKeyEvent* event)
{
    // With a focused item, such as a name being edited, the key goes on to that item and deletes
    // no nodes. Otherwise it is consumed even when there is no model.
    if (scene() != nullptr && scene()->focusItem() == nullptr &&
        (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        if (PatchModel* model = patcherScene()->patchModel())
            model->deleteSelection();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void PatcherWidget::wheelEvent(QWheelEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        const int delta = event->angleDelta().y();
        // The exponent makes equal and opposite turns cancel: a delta of 120 scales by about 0.71,
        // 240 by 0.5 and -240 by 2.
        if (delta != 0)
            zoomBy(std::pow(2.0, -delta / 240.0));
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

bool PatcherWidget::isPaletteDrag(const QDropEvent* event) const
{
    // Qt reports a null source for drags from another application, so without the isNull test an
    // unset palette source would match them. The callback is asked last, once the other conditions
    // hold.
    return event->mimeData()->hasFormat(QString::fromLatin1(kPatchFragmentMimeType)) &&
           !paletteSource_.isNull() && event->source() == paletteSource_.data() && paletteDragCreating_ &&
           paletteDragCreating_();
}

void PatcherWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Only one palette drag at a time; a second one would orphan the first
    // preview.
    if (!isPaletteDrag(event) || dropPreviewNode().get() != nullptr || dropDragInteractor() != nullptr) {
        event->ignore();
        return;
    }
    const std::optional<PatchFragment> fragment = parsePatchFragment(event->mimeData());
    if (!fragment) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    PatcherScene* scene = patcherScene();
    const QPointF p = mapToScene(event->position().toPoint());
    // The null model node marks an item the patch does not know yet. With the cursor at x = 100
    // the node is placed at x = 68.
    PatcherNode* node = scene->createNode(p.x() - dropOffset(), p.y(), fragment->name, fragment->counts[0],
                                          fragment->counts[1], fragment->counts[2], fragment->counts[3], nullptr);
    dropPreviewNode() = PatcherNodePointer(node);
    scene->deselectAll();
    auto* interactor = new ExperimentalAdvancedPatcherNodeDragInteractor(scene, node, nullptr, true, p);
    scene->addInteractor(interactor);
    dropDragInteractor() = interactor;
}

void PatcherWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (dropPreviewNode().get() == nullptr || !isPaletteDrag(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // No mouse moves arrive during drag and drop, so one is built with the left button held. It
    // goes straight to the scene's dispatcher, which is why its event type can be None.
    QGraphicsSceneMouseEvent move(QEvent::None);
    const QPointF p = mapToScene(event->position().toPoint());
    move.setScenePos(p);
    move.setLastScenePos(p);
    move.setButtons(Qt::LeftButton);
    patcherScene()->dispatchMouseMove(&move);
}

void PatcherWidget::discardDropPreview()
{
    // Both shared pointers are emptied before anything is torn down, so a new drag can start
    // afterwards. The interactor goes before the node it was dragging.
    ExperimentalAdvancedPatcherNodeDragInteractor* interactor = std::exchange(dropDragInteractor(), nullptr);
    PatcherNode* node = dropPreviewNode().get();
    dropPreviewNode() = PatcherNodePointer();
    if (interactor != nullptr && scene() != nullptr) {
        const auto& installed = patcherScene()->interactors();
        // Compares addresses only, so an interactor that has already gone is not dereferenced.
        if (std::find(installed.begin(), installed.end(), interactor) != installed.end())
            interactor->remove();
    }
    delete node;
}

void PatcherWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (scene() != nullptr)
        scene()->clearSelection();
    discardDropPreview();
    QGraphicsView::dragLeaveEvent(event);
}

void PatcherWidget::dropEvent(QDropEvent* event)
{
    if (dropPreviewNode().get() == nullptr || !isPaletteDrag(event)) {
        event->ignore();
        return;
    }
    const QPointF p = mapToScene(event->position().toPoint());
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(p);
    release.setLastScenePos(p);
    release.setButton(Qt::LeftButton);
    release.setButtons(Qt::NoButton);
    // The node now belongs to the interactor and, once created, the model.
    dropPreviewNode() = PatcherNodePointer();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // sendEvent returns only after the release has been handled, so the wait cursor covers that
    // work and the interactor pointer can be cleared below.
    QApplication::sendEvent(patcherScene(), &release);
    QApplication::restoreOverrideCursor();
    event->acceptProposedAction();
    // The interactor removed itself when it finished.
    dropDragInteractor() = nullptr;
}

#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QGraphicsView>

#include <array>
#include <functional>
#include <optional>

class ExperimentalAdvancedPatcherNodeDragInteractor;
class PatcherNodePointer;
class PatcherScene;
class QMimeData;

// The drag format of a contraption class dragged from the palette.
inline constexpr const char* kPatchFragmentMimeType = "x-application/velmora-patch-fragment";

// What a palette drag carries: the new contraption's name and its audio
// inlet, audio outlet, MIDI inlet and MIDI outlet counts.
struct PatchFragment
{
    QString name;
    std::array<int, 4> counts{};
};

// The drag payload of a fragment: five QStrings in QDataStream form, the
// counts as decimal text.
QByteArray writePatchFragment(const PatchFragment& fragment);
// The fragment a drag carries, or nothing unless it holds the format with
// exactly five strings, a name the naming rules accept and each count a
// decimal number from 0 to 1024. A drag is input from outside the program's
// control, so everything is checked before a node is made from it.
std::optional<PatchFragment> parsePatchFragment(const QMimeData* data);

// The view of the patch: owns its patcher scene, zooms with Ctrl and the
// wheel, deletes the selection with Backspace or Delete, keeps a name being
// edited safe from application shortcuts, and turns a contraption dragged in
// from the palette into a preview node that the drop makes real. GUI thread.
class PatcherWidget : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr double kMinimumScale = 0.07;
    static constexpr double kMaximumScale = 100.0;

    PatcherWidget();
    ~PatcherWidget() override;

    PatcherScene* patcherScene() const;

    // Scales the view by factor unless the result would leave
    // [kMinimumScale, kMaximumScale]; answers whether it scaled.
    bool zoomBy(double factor);
    double viewScale() const;

    // The only drag source whose fragments are taken, and whether it is
    // creating right now (the palette's drag-creating flag). Without a source
    // every fragment is refused.
    void setPaletteDragSource(QObject* source, std::function<bool()> isDragCreating);

    // How far left of the pointer a dropped node's origin lies, in scene
    // units; the palette's drag picture puts its hot spot that far right of
    // the node's origin, so the node lands under its picture.
    static double dropOffset();

    // The palette drag in progress (shared by the program's one patcher).
    static PatcherNodePointer& dropPreviewNode();
    static ExperimentalAdvancedPatcherNodeDragInteractor*& dropDragInteractor();

signals:
    void viewScaleChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool isPaletteDrag(const QDropEvent* event) const;
    // Takes the preview away: its interactor, then its node.
    void discardDropPreview();

    QPointer<QObject> paletteSource_;
    std::function<bool()> paletteDragCreating_;
};

#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/Utility/Colour.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaType>
#include <QtCore/QLineF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DocumentSnapshot;
class MetasurfacePseudoSP;
class NaturalNeighbourWorkspace;
class PlacedDocumentSnapshotReference;
class QFontMetricsF;

// A position in the Metasurface's unit square, (0, 0) at the bottom left.
struct FloatPoint
{
    float x = 0.0f;
    float y = 0.0f;
};
Q_DECLARE_METATYPE(FloatPoint)

// Between the unit square and the widget's pixels: an 8-pixel margin on every
// side, y growing upwards. A widget narrower or lower than 16 pixels maps
// every pixel to 0 on that axis.
struct SurfaceMapping
{
    float xOrigin = 0.0f, xScale = 1.0f, yOrigin = 0.0f, yScale = 1.0f;
    float xOffset = 0.0f, xInverseScale = 1.0f, yOffset = 0.0f, yInverseScale = 1.0f;

    void update(int width, int height);
    QPointF pixelFromSurface(double x, double y) const;
    // Not clamped.
    QPointF surfaceFromPixelUnclamped(QPointF pixel) const;
    FloatPoint surfaceFromPixel(QPointF pixel) const;
    // Closer than 8 pixels.
    bool isNearPoint(double x, double y, QPointF pixel) const;
    static bool isInsideUnitSquare(double x, double y) { return x >= 0 && x <= 1 && y >= 0 && y <= 1; }
};

// One blend entry of a colour-field cell: the snapshot's colour, or none for
// a mesh point that stands for no snapshot (it gives the background).
struct ColourWeight
{
    bool hasColour = false;
    Colour colour;
    double weight = 0.0;
};

// Fills image with cells of cellSize pixels, each the colours blended by the
// weights at the cell's centre (mapped to the unit square without clamping);
// components are truncated to bytes. No weights give the background.
void renderColourField(const QColor& background, QImage& image, const SurfaceMapping& mapping, int cellSize,
                       const std::function<void(double x, double y, std::vector<ColourWeight>& weights)>& weightsAt);

// A point's name label, laid out for every paint.
struct SnapshotLabel
{
    enum Side
    {
        Left = 1, // Qt::AlignLeft
        Right = 2 // Qt::AlignRight
    };
    const PlacedDocumentSnapshotReference* point = nullptr;
    bool highlighted = false;
    bool hovered = false;
    double px = 0.0;
    double py = 0.0;
    QRectF leftBox;
    QRectF rightBox;
    int side = Right;
    bool fixed = false;
    QString text;

    const QRectF& box() const { return side == Left ? leftBox : rightBox; }
};

// The label's two boxes for a name of that width, and its first side: left
// and fixed at the right edge, right (fixed at the left edge) otherwise.
void layoutLabelBoxes(SnapshotLabel& label, double textWidth, double textHeight, int ascent, int widgetWidth);
// Sorted by x, then y; three passes in which each free label takes the side
// whose box overlaps the others' (shrunk by 3 pixels) less, ties right.
void arrangeSnapshotLabels(std::vector<SnapshotLabel>& labels);

class MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener;

// The Metasurface plane: placed snapshots as coloured points with their
// names over a colour field blended by the natural-neighbour weights the
// audio side uses, the Voronoi cells in grey, and the interpolation cursor.
// Points are dragged, dragged out to remove them and Ctrl-clicked into being;
// in Interpolate mode (or with Alt held against it) a drag moves the cursor,
// posted to the pseudo-contraption, which blends on the audio thread.
//
// Thread: the GUI thread. It never takes a lock the audio thread holds: it
// reads the document's mesh (the audio side blends its own copy) and polls
// the pseudo-contraption's properties every 50 ms. Repaints are throttled to
// one about every 33 ms, and a cursor drag posts at most one position per
// repaint tick, the newest, plus the last one at release.
class MetasurfaceInterpolatorWidget : public QWidget
{
    Q_OBJECT

public:
    enum DragState
    {
        Idle = 0,
        DraggingPoint = 1,
        DraggingPointOutside = 2,
        DraggingCursor = 3
    };

    static constexpr float hiddenCursor = -99999.0f;
    static constexpr int pollIntervalMs = 50;
    static constexpr int repaintIntervalMs = 33;

    MetasurfaceInterpolatorWidget(MetasurfacePseudoSP* metasurface, QWidget* parent,
                                  DocumentSnapshotInterpolationMesh& mesh, Qt::WindowFlags flags = {});
    ~MetasurfaceInterpolatorWidget() override;

    FloatPoint surfaceFromPixel(QPointF pixel) const { return mapping_.surfaceFromPixel(pixel); }
    const SurfaceMapping& mapping() const { return mapping_; }

    const DocumentSnapshot* highlightedSnapshot() const { return highlightedSnapshot_; }
    bool interpolateMode() const { return interpolateMode_; }
    void setInterpolateMode(bool on) { interpolateMode_ = on; }
    void updateCursorShape();
    bool isInterpolating() const;

    DragState dragState() const { return dragState_; }
    DocumentSnapshotInterpolationMesh::PointIterator hotPoint() const { return hotPoint_; }
    FloatPoint cursorPos() const { return cursorPos_; }
    bool cursorValid() const { return cursorValid_; }
    bool cursorMarkShown() const;
    void hideCursor() { cursorPos_.x = hiddenCursor; }
    void invalidateColourField() { colourFieldValid_ = false; }
    bool colourFieldValid() const { return colourFieldValid_; }
    const QImage* colourFieldImage() const { return colourFieldImage_.get(); }
    // How often the field and outlines were drawn into the image the paints
    // copy; off, every paint draws them directly (tests compare both).
    int backgroundRenders() const { return backgroundRenders_; }
    void setBackgroundCacheEnabled(bool on) { backgroundCacheEnabled_ = on; }

    // The labels of the last paint, in drawing order.
    const std::vector<SnapshotLabel>& lastLabels() const { return labels_; }
    int paintCount() const { return paintCount_; }
    // Milliseconds for the throttle; tests step their own.
    void setClock(std::function<qint64()> clock);
    bool repaintPending() const { return repaintTimer_.isActive(); }
    int updateRequests() const { return updateRequests_; }
    void scheduleRepaint();
    // The poll's work, also run by the 50 ms timer.
    void poll();

    // Also the window's Alt handling while the mouse is over it.
    void setKeyboardModifiersSource(std::function<Qt::KeyboardModifiers()> source);
    void setGlobalMousePositionSource(std::function<QPoint()> source);

signals:
    void ctrlClickCreateSnapshot(FloatPoint pos, DocumentSnapshotInterpolationMesh::PointIterator& insertedSnapshot);
    void highlightedSnapshotChanged();

public slots:
    void setHighlightedSnapshot(const DocumentSnapshot* snapshot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener;

    DocumentSnapshotInterpolationMesh::PointIterator none() const { return mesh_->points().end(); }
    void requestUpdate();
    void repaintTick();
    void postCursorPosition(FloatPoint p);
    void highlight(const DocumentSnapshot* snapshot);
    void drawFieldAndOutlines(QPainter& painter) const;
    void drawBackground(QPainter& painter);
    void drawSnapshotPoints(QPainter& painter);
    void drawSnapshotLabel(QPainter& painter, const SnapshotLabel& label, bool interpolating);
    void moveAt(QPointF position);
    // Ends a drag as the left button's release does.
    void endDrag();

    struct LabelText
    {
        QString text;
        double width = 0.0;
    };
    const LabelText& labelText(const std::string& name);
    void arrangeLabels();

    DocumentSnapshotInterpolationMesh* mesh_;
    std::unique_ptr<NaturalNeighbourWorkspace> workspace_;
    MetasurfacePseudoSP* metasurface_;
    int32_t interpolateXSeen_ = 0;
    int32_t interpolateYSeen_ = 0;
    int32_t lastUsedRevisionSeen_ = 0;
    std::unique_ptr<QImage> colourFieldImage_;
    qint64 lastPaintTime_ = 0;
    QBasicTimer repaintTimer_;
    QBasicTimer pollTimer_;
    SurfaceMapping mapping_;
    QPoint lastMousePos_;
    FloatPoint cursorPos_{hiddenCursor, hiddenCursor};
    bool cursorValid_ = false;
    bool mouseInside_ = false;
    bool interpolateMode_ = false;
    bool colourFieldValid_ = false;
    DragState dragState_ = Idle;
    DocumentSnapshotInterpolationMesh::PointIterator hotPoint_;
    std::unique_ptr<MetasurfaceInterpolatorWidgetDocumentSnapshotChangeListener> changeListener_;
    const DocumentSnapshot* highlightedSnapshot_ = nullptr;
    // The newest cursor position of a drag not posted yet.
    bool cursorPending_ = false;
    FloatPoint pendingCursor_;
    std::vector<SnapshotLabel> labels_;
    // Caches of the paint, none of which changes what is drawn: the cells'
    // outlines in pixels (valid with the colour field), the names' widths in
    // the label font, and the last label arrangement with the boxes it was
    // made from (each arranged label's index among them, and its side).
    std::vector<QLineF> voronoiLines_;
    // The field and the outlines in device pixels, redrawn after the field
    // is recomputed or the device's size or scale changes.
    QImage background_;
    bool backgroundValid_ = false;
    bool backgroundCacheEnabled_ = true;
    int backgroundRenders_ = 0;
    QFont labelFont_;
    bool labelMetricsValid_ = false;
    double labelTextHeight_ = 0.0;
    int labelAscent_ = 0;
    std::unordered_map<std::string, LabelText> labelTexts_;
    std::vector<SnapshotLabel> arrangedFrom_;
    std::vector<std::pair<std::size_t, int>> arrangement_;
    int paintCount_ = 0;
    int updateRequests_ = 0;
    QElapsedTimer elapsed_;
    std::function<qint64()> clock_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
    std::function<QPoint()> globalMousePosition_;
};

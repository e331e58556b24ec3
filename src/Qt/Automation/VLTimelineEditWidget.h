#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

class QKeyEvent;
class QPainter;
class QPaintEvent;
class TimeSignature;
class TimeSignatureTimepoints;
class VLTimelineQuantizer;

// Timeline time is in clocks: 96 to a whole note, 24 to a quarter note.
// This many clocks stands for "no upper limit" in active ranges and drag
// limits.
constexpr double VL_TIMELINE_MAXIMUM_TIME = 1.26144e13;
// The finest grid: lines per basic pulse.
constexpr int VL_HARDWIRED_BASIC_PULSE_SUBDIVISION = 48;

// Item indices of the lanes.
constexpr int INVALID_ITEM_INDEX = -2;
constexpr int BEFORE_FIRST_ITEM_INDEX = -1;

// Part codes of the lanes' hit tests; lanes add their own after these.
enum VLTimelineEditWidgetPart
{
    NO_PART = 0,
    SELECTION_AREA_PART = 1,
    ITEM_HANDLE_PART = 2,
    VALUE_LINE_PART = 3,
    HANDLE_INNER_BOX_PART = 4,
};

// One line of the musical grid.
struct GridMarking
{
    double time = 0.0;
    int x = 0;
    bool barStart = false;
    // The line's pulse level; the top level for the bars of a sparse grid;
    // -1 for a subdivision line between basic pulses.
    int level = 0;
    // The VLQtTimeToString format that labels the line: 9 sparse bars, 11
    // pulses without subdivisions, 15 pulses with them, 0 subdivisions.
    int labelFormat = 0;
};

// How densely one time signature's grid is drawn at the current zoom.
struct DrawingParameters
{
    double spacingIncrementClocks = 0.0;
    int gridLinesPerBasicPulse = 0;
    int lowestPulseLevelToDraw = -1;
    // 0 in the pulse modes; otherwise every cycleStride-th bar (1: every bar).
    int cycleStride = 0;
};

// The base of every lane of a timeline: time and pixels, the visible and
// active ranges, the time selection with its caret, the playback cursor, the
// musical grid of the time-signature list, snapping and the item tool tip.
// GUI thread.
class VLTimelineEditWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VLTimelineEditWidget(QWidget* parent = nullptr);
    ~VLTimelineEditWidget() override;

    // ---- Time and pixels.
    double timeToX(double time) const;
    double xToTime(double x) const;
    double clampToActiveRange(double time) const;
    void activeRangePixels(int& left, int& right) const;
    int innerWidth() const;
    int innerHeight() const;

    // ---- Repaints.
    void repaintXSpan(int x1, int x2);
    void repaintTimeSpan(double t1, double t2);
    void refreshPlaybackCursor();
    void repaintCaret();
    void drawCaret(QPainter* painter);

    // ---- Selection.
    double selectionStartTime() const { return selectionStartTime_; }
    double selectionEndTime() const { return selectionEndTime_; }
    bool isSelectionShown() const { return selectionShown_; }
    bool isSelectionAllowed() const { return selectionAllowed_; }
    void setSelectionAllowed(bool allowed) { selectionAllowed_ = allowed; }
    void setSelectionStartTime(double time);
    void setSelectionEndTime(double time);
    void showSelection(double start, double end);
    void hideSelection();
    void selectionPixelBounds(int& x1, int& x2, int& top, int& bottom) const;
    QRect selectionRectIn(const QRect& r, bool& nonEmpty) const;
    // The edges: 2 when the start edge is dragged from now on, 3 the end.
    int beginSelectionDrag(const QPoint& position, Qt::KeyboardModifiers modifiers);
    int dragSelectionStart(const QPoint& position, Qt::KeyboardModifiers modifiers);
    int dragSelectionEnd(const QPoint& position, Qt::KeyboardModifiers modifiers);

    // ---- Grid and snapping.
    void computeGridDrawingParameters(const TimeSignature& signature, double minimumSpacing,
                                      DrawingParameters* drawingParameters) const;
    void computeGridMarkings(const QRect& rect, std::vector<GridMarking>* gridMarkings, int margin) const;
    void drawGrid(const QColor& colour, QPainter* painter, const QRect& rect, bool skipSubdivisions) const;
    double plainGridSpacing() const;
    double snapTimeToGrid(double time) const;

    // ---- Texts, tool tips, watermark.
    QString timeToText(double time, int format) const;
    void requestToolTip(const QRect& itemRect, int labelWidth, const QString& text);
    void requestToolTipUpdate(const QRect& itemRect, const QString& text);
    void clearToolTip();
    void drawTitleWatermark(QPainter* painter) const;

    // ---- State the container and the lanes set.
    double visibleStartTime() const { return visibleStart_; }
    double visibleEndTime() const { return visibleEnd_; }
    // A span that is not finite, empty or reversed is refused (false,
    // nothing changes).
    bool setVisibleRange(double start, double end);
    double activeStartTime() const { return activeStart_; }
    double activeEndTime() const { return activeEnd_; }
    void setActiveRange(double start, double end);
    void setMargins(int left, int top, int right, int bottom);
    int leftMargin() const { return leftMargin_; }
    int topMargin() const { return topMargin_; }
    int rightMargin() const { return rightMargin_; }
    int bottomMargin() const { return bottomMargin_; }
    VLTimelineQuantizer* quantizer() const { return quantizer_; }
    void setQuantizer(VLTimelineQuantizer* quantizer);
    TimeSignatureTimepoints* timeSignatureSequence() const { return timeSignatures_; }
    void setTimeSignatureSequence(TimeSignatureTimepoints* timeSignatures) { timeSignatures_ = timeSignatures; }
    double playbackTime() const { return playbackTime_; }
    void setPlaybackTime(double time) { playbackTime_ = time; }
    int playbackCursorX() const { return playbackCursorX_; }
    bool isPlaybackCursorShown() const { return playbackCursorShown_; }
    void setPlaybackCursorShown(bool shown) { playbackCursorShown_ = shown; }
    bool repaintsCursorColumnsOnly() const { return repaintCursorColumnsOnly_ != 0; }
    void setRepaintCursorColumnsOnly(bool only) { repaintCursorColumnsOnly_ = only ? 1 : 0; }
    bool isGridShown() const { return gridShown_; }
    void setGridShown(bool shown) { gridShown_ = shown; }
    bool isSnappingOn() const { return snappingOn_; }
    void setSnappingOn(bool on) { snappingOn_ = on; }
    bool caretPhase() const { return caretPhase_; }
    void setCaretPhase(bool on) { caretPhase_ = on; }

    // ---- The lane's own content and state; the base does nothing.
    virtual void paintContents(QPaintEvent* event, QPainter* painter);
    virtual void becameEnabled();
    virtual void becameDisabled();
    virtual void updatePlaybackCursorColumn();
    virtual bool playbackCursorIntersects(const QRect& rect) const;
    virtual void drawPlaybackCursor(QPainter* painter);
    virtual void valueAreaExtent(int& top, int& bottom) const;
    virtual void updatePlaybackCursorX();
    virtual double furthestTimepoint() const;
    virtual bool isCapturedManipulating() const;
    virtual void cancelManipulation();
    virtual void itemsChanged();
    virtual void keyPressed(QKeyEvent* event);
    virtual void keyReleased(QKeyEvent* event);

signals:
    void disabled();
    void manipulationInitiated(double time);
    void manipulationUpdated(double time);
    void manipulationSuspended();
    void manipulationResumed(double time);
    void manipulationCompleted();
    void manipulationCancelled();
    void selectionEditInitiated(Qt::KeyboardModifiers modifiers, QPoint position);
    void selectionEditUpdated(Qt::KeyboardModifiers modifiers, QPoint position);
    void selectionEditCompleted(Qt::KeyboardModifiers modifiers, QPoint position);
    void selectionEditCancelled();

public slots:
    void showToolTip();
    void updateToolTip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The active-clamped, snapped and clamped-again time at a mouse x.
    double selectionDragTime(int x) const;
    void hideCaret();

    double selectionStartTime_ = 0.0;
    double selectionEndTime_ = 0.0;
    bool selectionShown_ = true;
    bool selectionAllowed_ = true;
    double playbackTime_ = -100000.0;
    int playbackCursorX_ = 2147483647;
    bool playbackCursorShown_ = false;
    int repaintCursorColumnsOnly_ = 1;
    bool gridShown_ = false;
    bool snappingOn_ = false;
    bool caretPhase_ = false;
    VLTimelineQuantizer* quantizer_;
    TimeSignatureTimepoints* timeSignatures_ = nullptr;
    double activeStart_ = 0.0;
    double activeEnd_ = 1.0;
    double visibleStart_ = 0.0;
    double visibleEnd_ = 1.0;
    int leftMargin_ = 5;
    int topMargin_ = 5;
    int rightMargin_ = 5;
    int bottomMargin_ = 5;
    int toolTipLabelWidth_ = 0;
    QRect toolTipRect_; // global; null until a tool tip is requested
    QString toolTipText_;
};

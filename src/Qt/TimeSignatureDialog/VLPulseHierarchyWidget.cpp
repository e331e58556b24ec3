/*
 * Draws a pulse hierarchy as a grid of dots and lets the mouse edit it. Pointer moves go through
 * handleMove, which asks hitTest for the cell and steps the state: an editable cell starts a
 * hover, a left press turns the hover into a drag, the release ends it. Edits are written to the
 * hierarchy during the drag, not at its end, and each emits modelEdited, which the scroll area
 * passes on. Code that changes the hierarchy through pulseHierarchy() has to call modelChanged
 * afterwards, so that size and state fit the new counts.
 */
#include "Qt/TimeSignatureDialog/VLPulseHierarchyWidget.h"

#include "Qt/AppearanceColours.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

VLPulseHierarchyEditorWidget::VLPulseHierarchyEditorWidget(QWidget* parent)
    : QFrame(parent), hierarchy_(std::make_unique<PulseHierarchy>())
{
    // Without tracking, Qt sends moves only while a button is held: no hover would start, and
    // mousePressEvent ignores a press that has no hover before it.
    setMouseTracking(true);
    // Room for three digits and a blank: a column per pulse up to 999.
    const QRect digits = QFontMetrics(font()).boundingRect(QStringLiteral("999 "));
    headerHeight_ = digits.height();
    columnWidth_ = digits.width();
    rowHeight_ = digits.width();
    resize(sizeForHierarchy());
}

VLPulseHierarchyEditorWidget::~VLPulseHierarchyEditorWidget() = default;

void VLPulseHierarchyEditorWidget::setPulseHierarchy(std::unique_ptr<PulseHierarchy> hierarchy)
{
    // Null becomes a default hierarchy, so hierarchy_ can be dereferenced without a check
    // everywhere else.
    hierarchy_ = hierarchy ? std::move(hierarchy) : std::make_unique<PulseHierarchy>();
    // A running drag refers to a pulse of the old hierarchy; going idle first keeps modelChanged
    // from carrying it on.
    state_ = IDLE;
    modelChanged();
}

QSize VLPulseHierarchyEditorWidget::sizeForHierarchy() const
{
    // The extra pixel holds the closing grid line: 4 columns of 30 pixels put the last line at x =
    // 120, which needs a width of 121.
    return QSize(hierarchy_->basicPulseCount() * columnWidth_ + 1,
                 headerHeight_ + hierarchy_->levelCount() * rowHeight_ + 1);
}

void VLPulseHierarchyEditorWidget::modelChanged()
{
    // Counts changed from outside may have taken the hovered cell away. A
    // drag that keeps its pulse goes on from what the hierarchy now holds:
    // the level the pulse had at the press may be above the new top, and
    // leaving the column must not restore it.
    if (state_ == DRAGGING && pulseAtPress_ < hierarchy_->basicPulseCount()) {
        // Pressed at level 3 with 3 levels left, the level to restore becomes min(3, 2) = 2.
        levelAtPress_ = std::min(levelAtPress_, hierarchy_->levelCount() - 1);
        hoveredLevel_ = hierarchy_->level(pulseAtPress_);
    } else if (hoveredPulse_ >= hierarchy_->basicPulseCount() || hoveredLevel_ >= hierarchy_->levelCount()) {
        state_ = IDLE;
    }
    const QSize wanted = sizeForHierarchy();
    if (wanted != size())
        resize(wanted);
    update();
}

QPoint VLPulseHierarchyEditorWidget::cellCentre(int pulse, int row) const
{
    return QPoint(pulse * columnWidth_ + columnWidth_ / 2, headerHeight_ + row * rowHeight_ + rowHeight_ / 2);
}

bool VLPulseHierarchyEditorWidget::hitTest(const QPoint& point, int& pulse, int& level) const
{
    // Integer division rounds toward zero, so a point just above the first row would otherwise
    // count as row 0.
    if (point.x() < 0 || point.y() < headerHeight_)
        return false;
    pulse = point.x() / columnWidth_;
    level = (point.y() - headerHeight_) / rowHeight_;
    return pulse > 0 && pulse < hierarchy_->basicPulseCount() && level >= 0 && level < hierarchy_->levelCount();
}

void VLPulseHierarchyEditorWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const AppearanceColours* colours = appearanceColoursForWidget(this);
    QPainter painter(this);
    painter.fillRect(rect(), colours->colour("SchematicBase"));

    const int pulses = hierarchy_->basicPulseCount();
    const int levels = hierarchy_->levelCount();
    painter.setPen(colours->colour("SchematicLine"));
    for (int i = 0; i < pulses; ++i)
        painter.drawText(QRect(i * columnWidth_, 0, columnWidth_, headerHeight_), Qt::AlignCenter,
                         QString::number(i + 1));

    painter.setPen(colours->colour("SchematicGrid"));
    for (int k = 0; k <= levels; ++k) {
        const int y = headerHeight_ + k * rowHeight_;
        painter.drawLine(0, y, pulses * columnWidth_, y);
    }
    for (int k = 0; k <= pulses; ++k)
        painter.drawLine(k * columnWidth_, headerHeight_, k * columnWidth_, headerHeight_ + levels * rowHeight_);

    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < pulses; ++i) {
        const char* name = "SchematicLine";
        if (state_ == HOVERING && i == hoveredPulse_)
            name = "HoveredSchematicLine";
        else if (state_ == DRAGGING && i == hoveredPulse_)
            name = "ActivatedSchematicLine";
        const QColor colour = colours->colour(name);
        painter.setPen(colour);
        painter.setBrush(colour);
        // The level is a row index and is included: level 2 draws three dots, in rows 0, 1 and 2.
        for (int m = 0; m <= hierarchy_->level(i); ++m)
            painter.drawEllipse(QRectF(i * columnWidth_ + columnWidth_ / 2.0 - 1.5,
                                       headerHeight_ + m * rowHeight_ + rowHeight_ / 2.0 - 1.5, 3.0, 3.0));
    }
}

void VLPulseHierarchyEditorWidget::handleMove(const QPoint& point)
{
    int pulse = 0;
    int level = 0;
    const bool editable = hitTest(point, pulse, level);
    if (state_ == DRAGGING) {
        // Outside the pressed column or the rows, the pulse falls back to its level at the press;
        // returning to the column picks the level up again.
        const int target = editable && pulse == pulseAtPress_ ? level : levelAtPress_;
        if (target != hoveredLevel_) {
            hoveredLevel_ = target;
            hierarchy_->setLevel(target, pulseAtPress_);
            update();
            emit modelEdited();
        }
        return;
    }
    if (editable) {
        if (!(state_ == HOVERING && pulse == hoveredPulse_ && level == hoveredLevel_)) {
            hoveredPulse_ = pulse;
            hoveredLevel_ = level;
            state_ = HOVERING;
            update();
        }
    } else if (state_ == HOVERING) {
        state_ = IDLE;
        update();
    }
}

void VLPulseHierarchyEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
    handleMove(event->position().toPoint());
}

void VLPulseHierarchyEditorWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || state_ != HOVERING)
        return;
    pulseAtPress_ = hoveredPulse_;
    levelAtPress_ = hierarchy_->level(hoveredPulse_);
    state_ = DRAGGING;
    // A plain click is an edit too, unless the pressed cell is the level the pulse already has.
    if (hoveredLevel_ != levelAtPress_) {
        hierarchy_->setLevel(hoveredLevel_, hoveredPulse_);
        emit modelEdited();
    }
    update();
}

void VLPulseHierarchyEditorWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || state_ != DRAGGING)
        return;
    // Idle comes before handleMove, so the release point counts as a new hover and the level
    // reached by the drag stays.
    state_ = IDLE;
    handleMove(event->position().toPoint());
    update();
}

void VLPulseHierarchyEditorWidget::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    if (state_ != IDLE) {
        state_ = IDLE;
        update();
    }
}

VLPulseHierarchyWidget::VLPulseHierarchyWidget(QWidget* parent) : QScrollArea(parent)
{
    editor_ = new VLPulseHierarchyEditorWidget(viewport());
    setWidget(editor_);
    // The editor resizes itself in modelChanged; a resizable scroll area would impose its own size
    // on it.
    setWidgetResizable(false);
    connect(editor_, &VLPulseHierarchyEditorWidget::modelEdited, this, &VLPulseHierarchyWidget::modelEdited);
}

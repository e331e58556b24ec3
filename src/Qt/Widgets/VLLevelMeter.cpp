/*
 * Shows two channel levels as rows of segments. setLevel() turns an amplitude into a segment,
 * updates the held peak and the clip latch, and asks for a repaint of one strip when something
 * visible changed. paintEvent() then copies runs of segments from a dark and a lit pixmap. Those
 * two are built at the first paint and dropped whenever orientation, text or palette changes,
 * because all three are drawn into them; the segment geometry is set in the same build and must
 * match them.
 */
#include "Qt/Widgets/VLLevelMeter.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTransform>

#include <cmath>

namespace {

constexpr qint64 PEAK_HOLD_MILLISECONDS = 1000;
// Room for 41 segments, each 2 pixels long at a pitch of 3 (the last covers 120 and 121), in two
// rows of 8 pixels with one pixel between.
constexpr int PIXMAP_LENGTH = 125;
constexpr int PIXMAP_BREADTH = 18;

qint64 steadyMilliseconds()
{
    // Started by the first call, so times count from there; just differences between readings
    // matter.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// One clock for all meters, so replacing it affects each of them.
VLLevelMeter::Clock meterClock = &steadyMilliseconds;

qint64 now()
{
    return meterClock();
}

} // namespace

void VLLevelMeter::setClockForTesting(Clock clock)
{
    meterClock = clock ? clock : &steadyMilliseconds;
}

int VLLevelMeter::segmentForLevel(float a)
{
    // Exactly 1.0 is still segment 40; the clip segment needs more than full scale.
    if (a > 1.0f)
        return CLIP_SEGMENT;
    // One segment per decibel from -20 dB up: 0.5 is -6.02 dB, rounded up to -6, which gives
    // segment 34.
    if (a >= 0.1f)
        return static_cast<int>(std::ceil(20.0f * std::log10(a))) + 40;
    // 0.8 segments per decibel from -30 to -20 dB: 0.05 is -26.02 dB, so -4.8 rounds up to -4 and
    // gives segment 16.
    if (a >= 0.031623f)
        return static_cast<int>(std::ceil((20.0f * std::log10(a) + 20.0f) * 0.8f)) + 20;
    // 0.6 segments per decibel from -40 to -30 dB: 0.02 is -33.98 dB, so -2.4 rounds up to -2 and
    // gives segment 10.
    if (a >= 0.01f)
        return static_cast<int>(std::ceil((20.0f * std::log10(a) + 30.0f) * 0.6f)) + 12;
    // Below -40 dB the steps are compared directly, at about -43.3, -46.7, -50, -55, -60 and -70
    // dB.
    if (a >= 0.006813f)
        return 6;
    if (a >= 0.004642f)
        return 5;
    if (a >= 0.003162f)
        return 4;
    if (a >= 0.001778f)
        return 3;
    if (a >= 0.001f)
        return 2;
    if (a >= 0.000316f)
        return 1;
    return 0; // NaN as well
}

VLLevelMeter::VLLevelMeter(QWidget* parent) : QWidget(parent)
{
    reset();
}

VLLevelMeter::~VLLevelMeter() = default;

void VLLevelMeter::reset()
{
    const qint64 time = now();
    for (std::size_t ch = 0; ch < 2; ++ch) {
        level_[ch] = 0.0f;
        segment_[ch] = 0;
        peakSegment_[ch] = 0;
        clip_[ch] = false;
        peakHoldStart_[ch] = time;
    }
    // Called when audio stops, after which no level comes to repaint.
    update();
}

QRect VLLevelMeter::channelStrip(int channel) const
{
    // 17 is both rows with the pixel between them. The strip starts at 0 although drawing starts
    // at 3, and its 125 pixels still reach the clip segment at 123 and 124.
    if (orientation_ == Qt::Horizontal)
        return QRect(0, (height() - 17) / 2 + 9 * channel, PIXMAP_LENGTH, 9);
    return QRect((width() - 17) / 2 + 9 * channel, height() - 128, 9, PIXMAP_LENGTH);
}

void VLLevelMeter::setLevel(int channel, float amplitude)
{
    VL_ASSERT(channel >= 0 && channel < 2);
    const std::size_t ch = static_cast<std::size_t>(channel);
    level_[ch] = amplitude;
    const int s = segmentForLevel(amplitude);
    bool repaint = false;
    if (s != segment_[ch]) {
        segment_[ch] = s;
        // The latch is set on entering the clip segment and outlasts the level; reset() and a left
        // click clear it.
        if (s == CLIP_SEGMENT)
            clip_[ch] = true;
        repaint = true;
    }
    const qint64 time = now();
    // A level equal to the peak renews the hold without a repaint.
    if (s >= peakSegment_[ch]) {
        if (s > peakSegment_[ch]) {
            peakSegment_[ch] = s;
            repaint = true;
        }
        peakHoldStart_[ch] = time;
    } else if (time - peakHoldStart_[ch] > PEAK_HOLD_MILLISECONDS) {
        // The peak falls straight to the current segment, not step by step. With a peak of 30 set
        // at 0 ms and a level of 20, a call at 1000 ms keeps 30 and one at 1001 ms shows 20.
        peakSegment_[ch] = s;
        peakHoldStart_[ch] = time;
        repaint = true;
    }
    if (repaint)
        update(channelStrip(channel));
}

void VLLevelMeter::setOrientation(Qt::Orientation orientation)
{
    orientation_ = orientation;
    deletePixmaps();
    update();
}

void VLLevelMeter::setText(const QString& text)
{
    text_ = text;
    deletePixmaps();
    update();
}

bool VLLevelMeter::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        deletePixmaps();
        update();
    }
    return QWidget::event(event);
}

void VLLevelMeter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        // Dropping the peak to the current segment keeps it from lying below the level, which
        // paintEvent() relies on.
        peakSegment_[ch] = segment_[ch];
        clip_[ch] = false;
    }
    update();
}

void VLLevelMeter::deletePixmaps()
{
    emptyPixmap_.reset();
    fullPixmap_.reset();
}

void VLLevelMeter::buildPixmaps()
{
    // The two pixmaps are made as a pair; paintEvent() discards a leftover one before calling.
    VL_ASSERT(!emptyPixmap_ && !fullPixmap_);
    const AppearanceColours* colours = appearanceColoursForWidget(this);

    QPixmap empty(PIXMAP_LENGTH, PIXMAP_BREADTH);
    empty.fill(colours->colour("NonActiveSchematicBase"));
    {
        QPainter painter(&empty);
        painter.setPen(colours->colour("SchematicGrid"));
        auto shortTick = [&painter](int x) { painter.drawLine(x, 7, x, 9); };
        auto longLine = [&painter](int x) { painter.drawLine(x, 0, x, 16); };
        // Segments between the long lines. The lines fall in the gaps after segments 1, 3, 6, 12,
        // 20, 30 and 40, the upper edges at -60, -50, -40, -30, -20, -10 and 0 dB.
        const int groups[] = {1, 2, 3, 6, 8, 10, 10};
        // The gap after segment 1; x moves from gap to gap in steps of 3.
        int x = 2;
        for (int group = 0; group < 7; ++group) {
            const int g = groups[group];
            if (group <= 4) {
                // These two groups get a single short tick, after segments 9 and 16; the last two
                // groups get one in each inner gap.
                if (group == 3)
                    shortTick(x + 6);
                if (group == 4)
                    shortTick(x + 9);
                x += 3 * g - 3;
            } else {
                for (int tick = 0; tick < g - 1; ++tick) {
                    shortTick(x);
                    x += 3;
                }
            }
            longLine(x);
            x += 3;
        }
    }

    // Starting from a copy keeps the background and the grid visible in the gaps between lit
    // segments.
    QPixmap full = empty.copy();
    {
        QPainter painter(&full);
        // The colour run ends at 117, where segment 40 starts; segment 41 (i = 40) has the
        // overload colour.
        QLinearGradient gradient(0, 0, 117, 0);
        gradient.setColorAt(0, colours->colour("ValueIndicatorMinimum"));
        gradient.setColorAt(1, colours->colour("ValueIndicatorMaximum"));
        const QBrush overload(colours->colour("ValueIndicatorOverload"));
        for (int i = 0; i <= 40; ++i) {
            const QBrush& brush = i == 40 ? overload : QBrush(gradient);
            painter.fillRect(QRect(3 * i, 0, 2, 8), brush);
            painter.fillRect(QRect(3 * i, 9, 2, 8), brush);
        }
    }

    // The label goes into both looks at the same place, so it stays whole wherever lit and dark
    // pieces meet.
    for (QPixmap* pixmap : {&empty, &full}) {
        QPainter painter(pixmap);
        painter.setPen(colours->colour("SchematicLine"));
        const QRect textRect(QPoint(4, 0), QPoint(124, 17));
        const QString elided = painter.fontMetrics().elidedText(text_, Qt::ElideRight, 120);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    }

    if (orientation_ == Qt::Horizontal) {
        segmentRect_ = QRect(QPoint(0, 0), QPoint(1, 8));
        channelOffset_ = QPoint(0, 9);
        segmentStep_ = QPoint(3, 0);
    } else {
        // A quarter turn counterclockwise puts the low end at the bottom: column x becomes row 124
        // - x, so segment 1 moves from columns 0 and 1 to rows 124 and 123, and further segments
        // go upwards.
        QTransform rotation;
        rotation.rotate(270);
        empty = empty.transformed(rotation);
        full = full.transformed(rotation);
        segmentRect_ = QRect(QPoint(0, 123), QPoint(8, 124));
        channelOffset_ = QPoint(9, 0);
        segmentStep_ = QPoint(0, -3);
    }
    emptyPixmap_ = std::make_unique<QPixmap>(empty);
    fullPixmap_ = std::make_unique<QPixmap>(full);
}

QRect VLLevelMeter::segmentsRect(int channel, int first, int last) const
{
    // Segment numbers start at 1. Segments 5 to 8 of a horizontal meter start at 12 and end at 13
    // + 9 = 22, gaps between them included.
    QRect r = segmentRect_.translated(channelOffset_ * channel + segmentStep_ * (first - 1));
    const QPoint stretch = segmentStep_ * (last - first);
    if (stretch.x() > 0)
        r.setRight(r.right() + stretch.x());
    if (stretch.y() < 0)
        r.setTop(r.top() + stretch.y());
    return r;
}

QPoint VLLevelMeter::meterOrigin() const
{
    if (orientation_ == Qt::Horizontal)
        return QPoint(3, (height() - 17) / 2);
    return QPoint((width() - 17) / 2, height() - 128);
}

void VLLevelMeter::drawSegments(QPainter& painter, const QPixmap& source, int channel, int first,
                                int last) const
{
    // Empty runs are normal: level 0 asks for segments 1 to 0.
    if (first > last)
        return;
    // The same rectangle serves as source and, moved by the origin, as target, so pieces from
    // either pixmap line up.
    const QRect from = segmentsRect(channel, first, last);
    painter.drawPixmap(from.translated(meterOrigin()), source, from);
}

void VLLevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel inwards, so that a stroke one pixel wide covers whole pixels.
    const QRectF rim(0.5, 0.5, width() - 1, height() - 1);
    QPainterPath light;
    addRoundedBevelLightPath(3, rim, light);
    painter.strokePath(light, QPen(palette().mid().color()));
    QPainterPath shadow;
    addRoundedBevelShadowPath(3, rim, shadow);
    painter.strokePath(shadow, QPen(palette().light().color()));
    painter.setRenderHint(QPainter::Antialiasing, false);

    if (!emptyPixmap_ || !fullPixmap_) {
        deletePixmaps();
        buildPixmaps();
    }

    for (int channel = 0; channel < 2; ++channel) {
        const std::size_t ch = static_cast<std::size_t>(channel);
        const int s = segment_[ch];
        const int p = peakSegment_[ch];
        // The peak is never below the level. With level 20 and peak 30, segments 1 to 20 are lit,
        // 21 to 29 dark and 30 lit. When no dark segment lies between them, one lit run up to the
        // peak is enough.
        if (s + 1 < p) {
            drawSegments(painter, *fullPixmap_, channel, 1, s);
            drawSegments(painter, *emptyPixmap_, channel, s + 1, p - 1);
            drawSegments(painter, *fullPixmap_, channel, p, p);
        } else {
            drawSegments(painter, *fullPixmap_, channel, 1, p);
        }
        // A latched clip keeps segment 41 lit while the rest above the peak is dark; with the peak
        // at 40 or 41 the dark run is empty.
        if (clip_[ch]) {
            drawSegments(painter, *emptyPixmap_, channel, p + 1, 40);
            drawSegments(painter, *fullPixmap_, channel, CLIP_SEGMENT, CLIP_SEGMENT);
        } else {
            drawSegments(painter, *emptyPixmap_, channel, p + 1, CLIP_SEGMENT);
        }
    }
}

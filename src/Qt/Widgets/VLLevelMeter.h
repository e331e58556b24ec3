#pragma once

#include <QtCore/QElapsedTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

// A stereo level meter: two rows of 40 segments on a fixed decibel scale from
// -70 dB to 0 dBFS plus a clip segment, a held peak per channel (1000 ms), a
// latched clip indicator (cleared by a left click) and a label written over
// the meter. Both looks of the meter (all dark, all lit) are rendered once
// into two pixmaps and a paint copies pieces of them, so feeding 256 meters
// every 50 ms costs little. GUI thread.
class VLLevelMeter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CLIP_SEGMENT = 41;

    explicit VLLevelMeter(QWidget* parent = nullptr);
    ~VLLevelMeter() override;

    // Clears both channels: no level, no peak, no clip; restarts the holds.
    void reset();

    // channel 0 or 1 (asserted); amplitude linear, 1.0 full scale. Repaints
    // only the channel's strip, and only when its segment, held peak or clip
    // state changed.
    void setLevel(int channel, float amplitude);

    // Qt::Horizontal or Qt::Vertical (the default). Both rebuild the pixmaps
    // at the next paint.
    void setOrientation(Qt::Orientation orientation);
    void setText(const QString& text);

    Qt::Orientation orientation() const { return orientation_; }
    QString text() const { return text_; }
    int segment(int channel) const { return segment_.at(static_cast<std::size_t>(channel)); }
    int peakSegment(int channel) const { return peakSegment_.at(static_cast<std::size_t>(channel)); }
    bool clip(int channel) const { return clip_.at(static_cast<std::size_t>(channel)); }

    // The segment (0 to 41) of an amplitude, in single precision.
    static int segmentForLevel(float amplitude);

    // The rectangle of the widget that setLevel repaints for channel.
    QRect channelStrip(int channel) const;

    // The hold time of the peaks is measured with this clock: tests replace
    // it to step time. Null restores the steady clock. Milliseconds.
    using Clock = qint64 (*)();
    static void setClockForTesting(Clock clock);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void deletePixmaps();
    void buildPixmaps();
    // The source rectangle of segments first to last of channel.
    QRect segmentsRect(int channel, int first, int last) const;
    QPoint meterOrigin() const;
    void drawSegments(QPainter& painter, const QPixmap& source, int channel, int first, int last) const;

    Qt::Orientation orientation_ = Qt::Vertical;
    QString text_;
    std::array<float, 2> level_ = {0.0f, 0.0f};
    std::array<int, 2> segment_ = {0, 0};
    std::array<int, 2> peakSegment_ = {0, 0};
    std::array<qint64, 2> peakHoldStart_ = {0, 0};
    std::array<bool, 2> clip_ = {false, false};
    QRect segmentRect_;
    QPoint channelOffset_;
    QPoint segmentStep_;
    std::unique_ptr<QPixmap> emptyPixmap_;
    std::unique_ptr<QPixmap> fullPixmap_;
};

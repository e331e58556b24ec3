#pragma once

#include "Qt/Widgets/VLCachedWidgetPixmaps.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QObject>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>

#include <array>
#include <memory>

// What a knob's pictures depend on: its diameter, its polarity and its
// palette (by content, paletteContentKey).
struct VLKnobCachedPixmapsKey
{
    VLKnobCachedPixmapsKey(int size, bool bipolar, const QPalette& palette);

    int size = 0;
    bool bipolar = false;
    QPalette palette;
    qint64 paletteKey = 0;

    bool operator==(const VLKnobCachedPixmapsKey& other) const
    {
        return size == other.size && bipolar == other.bipolar && paletteKey == other.paletteKey;
    }
};

size_t qHash(const VLKnobCachedPixmapsKey& key, size_t seed = 0);

// The pictures of every knob of one key at 400 positions: 12 full key frames
// plus, for each position, a small delta pixmap laid over its key frame. The
// entry renders 33 positions per event-loop turn from a zero-interval timer
// until all exist, and renders a position asked for earlier on demand.
// GUI thread.
class VLKnobCachedPixmaps : public QObject, public VLCachedWidgetPixmapsBaseT<VLKnobCachedPixmapsKey>
{
    Q_OBJECT

public:
    static constexpr int TOTAL_FRAME_COUNT = 400;
    static constexpr int KEY_FRAME_COUNT = 12;
    static constexpr int FRAMES_PER_BACKGROUND_STEP = 33;

    struct Frame
    {
        const QPixmap* keyFrame = nullptr;
        QPixmap delta;
        int deltaX = 0;
        int deltaY = 0;
        bool rendered = false;
    };

    explicit VLKnobCachedPixmaps(const VLKnobCachedPixmapsKey& key);
    ~VLKnobCachedPixmaps() override;

    // The shared table of knob entries.
    static VLCachedWidgetPixmapsTable<VLKnobCachedPixmaps, VLKnobCachedPixmapsKey>& table();

    // Position i (0 to 399), rendered first (with its key frame) when needed.
    const Frame& frame(int i);

    // The key frame that serves position i: floor(i / 399 × 12), at most 11.
    static int keyIndex(int i);

    // Whether the background rendering has finished (the renderer is gone).
    bool isComplete() const { return !renderer_; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    class Renderer;

    void renderKeyFrame(int k);
    void renderFrame(int i);

    std::unique_ptr<Renderer> renderer_;
    std::array<QPixmap, KEY_FRAME_COUNT> keyFramePixmaps_;
    std::array<Frame, TOTAL_FRAME_COUNT> frames_;
    QBasicTimer timer_;
};

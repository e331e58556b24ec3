/*
 * A QPainter opened on the device gets its one engine from paintEngine(), and the engine's draw
 * overrides add to counters that the device's accessors read back. Nothing resets the counters, so
 * they total every paint made on the same device. Text, pixmaps and paths are accepted but leave
 * no count.
 */
#pragma once

// A paint device that draws nothing and counts what a paint hands it:
// rectangles, polygons (flags, pennants) and lines. Lets a test tell a paint
// that draws one mark per pixel column from one that draws every item.

#include <QtCore/QSize>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>

class DrawCountingDevice : public QPaintDevice
{
public:
    explicit DrawCountingDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    long rects() const { return engine_.rects; }
    long polygons() const { return engine_.polygons; }
    long lines() const { return engine_.lines; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            // An unscaled ratio of 1 must agree with the scaled one below, which is 1.0 times Qt's
            // fixed-point factor.
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF&, const QTextItem&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawRects(const QRectF*, int count) override { rects += count; }
        void drawRects(const QRect*, int count) override { rects += count; }
        // One call is one polygon whatever its points or mode: five points add 1, while drawRects
        // with a count of 5 adds 5. Integer polygons and lines arrive here too, converted by the
        // base class.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++polygons; }
        void drawLines(const QLineF*, int count) override { lines += count; }
        Type type() const override { return QPaintEngine::User; }
        long rects = 0;
        long polygons = 0;
        long lines = 0;
    };
    QSize size_;
    // Mutable because the const paintEngine() must hand out a non-const pointer.
    mutable Engine engine_;
};

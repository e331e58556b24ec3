#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>

class QPainter;
class VLAbstractValueWidget;

// Which tick marks a linear slider shows along its long edges. Each slider
// holds one as a member and exposes the style, interval and end ticks as
// properties. GUI thread.
class VLWidgetTickSpec : public QObject
{
    Q_OBJECT

public:
    enum TickStyle
    {
        None = 0,
        Auto = 1,             // every tickInterval from the minimum
        AutoCentreDetent = 2, // one tick at the range's centre value
        Manual = 3,           // the values of manualTicks
    };
    Q_ENUM(TickStyle)

    VLWidgetTickSpec();
    ~VLWidgetTickSpec() override;

    TickStyle tickStyle_ = None;
    bool endTicks_ = false;     // also a tick at each end of the travel
    double tickInterval_ = 1.0; // value units; must be positive for Auto
    QList<double> manualTicks_;
};

// Draws the ticks that description asks for in pairs, one near each long
// edge, in the widget palette's light colour. For a horizontal slider (x,
// width) is the span the thumb's centre travels (x at the minimum) and height
// the widget's height; for a vertical one (y, height) is that span (y at the
// maximum) and width the widget's width. Each tick lies where the widget's
// scale puts its value; Auto and Manual ticks less than a pixel from the last
// one drawn are skipped. Ranges that meet none of AutoCentreDetent's cases
// draw no centre tick, and Auto with an interval that is not positive draws
// none.
void paintTicks(QPainter& painter, Qt::Orientation orientation, double x, double y, double width,
                double height, const VLWidgetTickSpec& description, const VLAbstractValueWidget& widget);

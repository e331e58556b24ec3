#pragma once

#include <QtWidgets/QWidget>

// The round play-position display of a looper track: the part of the loop
// already played in the palette's button colour, the rest in a colour that
// tells the track's activity. It has no logic of its own: the owning form
// writes the three values during its refresh and decides when to repaint, so
// writing them never calls update(). GUI thread.
class LoopLocationIndicatorWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LoopLocationIndicatorWidget(QWidget* parent = nullptr);
    ~LoopLocationIndicatorWidget() override;

    // The track holds nothing: nothing is painted.
    bool empty_ = true;
    // Play position within the loop, 0 to 1.
    float location_ = 0.0f;
    // 0: bright text (playing); 1: recording red; any other: button text.
    int colourMode_ = 0;

    static constexpr QRgb kRecordingColour = 0xFFA9332D;

protected:
    void paintEvent(QPaintEvent* event) override;
};

#pragma once

#include "Qt/ContraptionEditors/Effects/EffectWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_ShaperForm.h"

#include <QtCore/QPoint>

#include <array>
#include <vector>

// The waveshaper's editor. Besides its two bound gains it draws the 28
// harmonic weights as bars the user draws with the mouse (one harmonic, or
// with Ctrl the even ones, with Shift the odd ones, with both all of them
// along a straight line), and the shaping function they make.
class ShaperForm : public VLContraptionUiContentWidgetT<Ui_ShaperForm>
{
    Q_OBJECT
public:
    static constexpr int kWeightCount = 28;
    static constexpr int kModeTimerMs = 50;

    enum EditMode
    {
        NoEdit = 0,
        OneHarmonic = 1,
        EvenHarmonics = 2,
        OddHarmonics = 3,
        AllHarmonics = 4,
    };
    // The highlight colours, and the bars' colours.
    static constexpr QRgb kOddBar = 0xff0000ff;
    static constexpr QRgb kEvenBar = 0xffff0000;
    static constexpr QRgb kOddHighlight = 0xffd7d7ff;
    static constexpr QRgb kEvenHighlight = 0xffffd7d7;

    ShaperForm(QWidget* parent, ContraptionView* view);
    ~ShaperForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    int editMode() const { return editMode_; }
    int anchor() const { return anchor_; }
    bool isDragging() const { return dragging_; }
    int modeTimerId() const { return timerId_; }
    // The weights view's layout: column centre, the axis and the top of the
    // value scale.
    int columnCentre(int column) const { return margin_ + column * columnWidth_ + halfWidth_; }
    int axisY() const { return axisY_; }
    int scaleTopY() const { return margin_; }
    // The shaping function as last computed, each value in [0, 1].
    const std::vector<float>& curve() const { return curve_; }
    // Computes the curve when it is out of date.
    void validateCurve();

    // Where the form reads the modifier keys; tests put their own here.
    using ModifiersSource = Qt::KeyboardModifiers (*)();
    static void setModifiersSource(ModifiersSource source);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void layoutWeights(const QSize& size);
    void updateEditMode();
    std::pair<float, int> hitTest(const QPoint& position) const;
    void press(const QPoint& position, Qt::MouseButton button);
    void move(const QPoint& position);
    void leave();
    void applyEdit(const QPoint& position);
    void writeLine(int column, float value, int step);
    void paintWeights();
    void paintCurve();
    bool insideBars(const QPoint& position) const;

    std::vector<EffectWatchedProperty<double>> weights_;
    std::vector<float> curve_;
    bool curveValid_ = false;
    int editMode_ = NoEdit;
    int anchor_ = 0;
    int columnWidth_ = 1;
    int halfWidth_ = 0;
    int margin_ = 0;
    int axisY_ = 0;
    QPoint hover_{-1, -1};
    bool dragging_ = false;
    int timerId_ = 0;
};

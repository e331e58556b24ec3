#pragma once

#include "Portable/dsp/TrigSpline.h"
#include "Qt/ContraptionEditors/Effects/EffectWatchedProperty.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_SSpatForm.h"

#include <QtCore/QPointF>

// The spatialiser's editor. Besides its bindings it keeps the path editor
// and the trajectory view in step with the path properties: the curve's
// points are edited in the path editor; the trajectory view shows the placed
// curve and moves (drag), rotates (Ctrl) and scales (Shift) it.
class SSpatForm : public VLContraptionUiContentWidgetT<Ui_SSpatForm>
{
    Q_OBJECT
public:
    enum DragMode
    {
        NoDrag = 0,
        MoveDrag = 1,
        RotateDrag = 2,
        ScaleDrag = 3,
    };
    static constexpr double kRotationStep = 6.283;
    static constexpr double kRotationWrap = 6.2831852;
    static constexpr double kMinimumScale = 0.1;
    static constexpr double kMaximumScale = 5.0;

    SSpatForm(QWidget* parent, ContraptionView* view);
    ~SSpatForm() override;

    void uiUpdated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The form's own copy of the placed path, as the trajectory view draws it.
    const TrigSpline& path() const { return path_; }
    int dragMode() const { return dragMode_; }
    // Where the trajectory view draws a point of the [-1, 1] square.
    QPointF viewPoint(float x, float y) const;

protected slots:
    void pathChanged();

private:
    void paintTrajectory();
    void startDrag(const QPoint& position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void dragStep(const QPoint& position);
    void setRotation(double angle);

    TrigSpline path_;
    EffectWatchedProperty<std::string> pathSegments_;
    EffectWatchedProperty<double> pathRotation_;
    EffectWatchedProperty<double> pathScale_;
    EffectWatchedProperty<double> pathOriginX_;
    EffectWatchedProperty<double> pathOriginY_;
    int dragMode_ = NoDrag;
    int lastX_ = 0;
    int lastY_ = 0;
};

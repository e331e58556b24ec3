#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/Dynamics/DynamicsMeters.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_NoiseGateForm.h"

// The editor of the mono and stereo noise gates: mode, the sliders (the
// threshold a two-thumb range) bound by name beside the key, gain-reduction
// and output meters, with both thresholds and the range marked. GUI thread.
class NoiseGateForm : public VLContraptionUiContentWidgetT<Ui_NoiseGateForm>
{
    Q_OBJECT

public:
    NoiseGateForm(QWidget* parent, ContraptionView* view);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void uiUpdated() override;

    void paintMeters(QPainter& painter);
    const DynamicsMeterState& meters() const { return meters_; }

private:
    PropertyRef<Range> threshold_;
    PropertyRef<double> range_;
    DynamicsMeterState meters_;
};

#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/Dynamics/DynamicsMeters.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_LimiterForm.h"

// The editor of the mono and stereo limiters: the sliders bound by name
// beside the input, gain-reduction and output meters, with the threshold and
// the ceiling marked. GUI thread.
class LimiterForm : public VLContraptionUiContentWidgetT<Ui_LimiterForm>
{
    Q_OBJECT

public:
    LimiterForm(QWidget* parent, ContraptionView* view);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void uiUpdated() override;

    void paintMeters(QPainter& painter);
    const DynamicsMeterState& meters() const { return meters_; }

private:
    PropertyRef<double> threshold_;
    PropertyRef<double> ceiling_;
    DynamicsMeterState meters_;
};

#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/Dynamics/DynamicsMeters.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_CompressorForm.h"

#include <QtCore/QPointF>

#include <vector>

// The editor of the mono and stereo compressors: the sliders bound by name
// beside a panel of key, gain-reduction and output meters with the transfer
// curve plotted between the key and gain-reduction columns (input and output
// from -100 to 0 dB), the knee shaded and the key level traced along the
// curve. The plot follows the ratio, threshold and knee width at once, also
// without audio. Painting takes no lock: the properties are read as the
// audio thread left them. GUI thread.
class CompressorForm : public VLContraptionUiContentWidgetT<Ui_CompressorForm>
{
    Q_OBJECT

public:
    CompressorForm(QWidget* parent, ContraptionView* view);
    ~CompressorForm() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchedPropertiesChanged(int group) override;
    void uiUpdated() override;

    void paintMeters(QPainter& painter);
    const DynamicsMeterState& meters() const { return meters_; }
    // The curve's points as last painted (the first p + 1 are the curve).
    const std::vector<QPointF>& curvePoints() const { return curvePoints_; }

private:
    void paintCurve(QPainter& painter, const DynamicsMeterGeometry& geometry, double kneeStart, double kneeEnd);

    PropertyRef<double> compressionRatio_;
    PropertyRef<double> threshold_;
    PropertyRef<double> kneeWidth_;
    DynamicsMeterState meters_;
    std::vector<QPointF> curvePoints_;
};
